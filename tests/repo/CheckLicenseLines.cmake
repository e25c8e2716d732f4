# SPDX-License-Identifier: LGPL-2.1-or-later
# Every tracked source, script and CMake file names its license in its first
# lines (after a #! line). Test fixtures, corpora, data and prose are exempt.
#   cmake -DSOURCE_DIR=<repository> -P CheckLicenseLines.cmake
find_program(GIT git)
if(NOT GIT OR NOT EXISTS "${SOURCE_DIR}/.git")
  message(STATUS "not a git checkout: nothing to check")
  return()
endif()
execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" ls-files
  OUTPUT_VARIABLE files RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}")
endif()
string(REPLACE "\n" ";" files "${files}")
set(missing "")
foreach(file IN LISTS files)
  if(file MATCHES "^fuzz/corpus/|/fixtures/")
    continue()
  endif()
  if(NOT file MATCHES "\\.(cpp|h|cmake|pc|sh|py|pyi|bash|map|js|css|html|service|default)(\\.in)?$"
     AND NOT file MATCHES "(^|/)CMakeLists\\.txt$"
     AND NOT file MATCHES "^(build\\.sh|\\.ci/run|debian/rules)$")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" head LIMIT_COUNT 3)
  if(NOT head MATCHES "SPDX-License-Identifier: LGPL-2\\.1-or-later")
    list(APPEND missing "${file}")
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "These files lack the line \"SPDX-License-Identifier: LGPL-2.1-or-later\" "
    "in their first three lines (as a comment of their language):\n  ${text}")
endif()
