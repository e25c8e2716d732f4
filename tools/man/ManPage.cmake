# SPDX-License-Identifier: LGPL-2.1-or-later
# Writes the man page of a tool from its own --help (and the --help of each of
# its commands), so that the page says exactly what the program says.
#   cmake -D TOOL=<program> -D NAME=<name> -D SUMMARY=<one line> [-D COMMANDS=a;b]
#         -D OUT=<file.1> -P ManPage.cmake

function(help_of out)
  execute_process(COMMAND "${TOOL}" ${ARGN} --help RESULT_VARIABLE result
    OUTPUT_VARIABLE text ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${ARGN} --help failed (${result}): ${error}")
  endif()
  # roff: a backslash is written \e; a line starting with . or ' is escaped.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(version_of out)
  execute_process(COMMAND "${TOOL}" --version OUTPUT_VARIABLE text RESULT_VARIABLE result)
  string(REGEX REPLACE "\n$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

help_of(help)
version_of(version)
string(TOUPPER "${NAME}" title)
set(page ".TH ${title} 1 \"\" \"Vessaro\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${NAME} \\- ${SUMMARY}\n")
string(APPEND page ".SH DESCRIPTION\n.nf\n${help}.fi\n")
foreach(command IN LISTS COMMANDS)
  help_of(commandHelp ${command})
  string(APPEND page ".SS ${NAME} ${command}\n.nf\n${commandHelp}.fi\n")
endforeach()
string(APPEND page ".SH VERSION\n.nf\n${version}\n.fi\n")
string(APPEND page ".SH SEE ALSO\n")
string(APPEND page "vessaro-settings(1), vessaro1-grab(1), vessaro2-grab(1); the pages in share/doc of the Vessaro sources (docs/tools.md, docs/settings.md)\n")
file(WRITE "${OUT}" "${page}")
