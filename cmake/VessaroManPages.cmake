# SPDX-License-Identifier: LGPL-2.1-or-later
# vessaro_man_page(<tool> SUMMARY <one line>)
#
# The man page of the tool target <tool>, written at build time by help2man
# from the program's own --help (tools/man/ManPage.cmake: a tool with
# commands gets a part for each) and installed into share/man/man1. One call
# beside the tool's add_executable is all a new tool needs; SEE ALSO of every
# page names all the other pages. The pages go into <build>/tools/man.
# Without help2man (build.sh installs it, debian/control asks for it) the
# build has no pages and says so once.
include_guard(GLOBAL)
find_program(VESSARO_HELP2MAN help2man)
mark_as_advanced(VESSARO_HELP2MAN)
set(VESSARO_MAN_DIR ${PROJECT_BINARY_DIR}/tools/man)

function(vessaro_man_page tool)
  cmake_parse_arguments(M "" "SUMMARY" "" ${ARGN})
  if(NOT VESSARO_HELP2MAN)
    get_property(told GLOBAL PROPERTY VESSARO_MAN_PAGES_TOLD)
    if(NOT told)
      message(WARNING "help2man is not installed: the tools' man pages are not built")
      set_property(GLOBAL PROPERTY VESSARO_MAN_PAGES_TOLD TRUE)
    endif()
    return()
  endif()
  # The target of all pages, with the names and programs of every page; the
  # list file is written once every folder has been read.
  if(NOT TARGET vessaro_man_pages)
    add_custom_target(vessaro_man_pages ALL)
    file(GENERATE OUTPUT ${VESSARO_MAN_DIR}/pages.txt
      CONTENT "$<TARGET_PROPERTY:vessaro_man_pages,VESSARO_PAGES>")
  endif()
  set_property(TARGET vessaro_man_pages APPEND PROPERTY VESSARO_PAGES ${tool})
  set_property(TARGET vessaro_man_pages APPEND PROPERTY VESSARO_PAGE_PROGRAMS
    $<TARGET_FILE:${tool}>)

  set(page ${VESSARO_MAN_DIR}/${tool}.1)
  set(script ${PROJECT_SOURCE_DIR}/tools/man/ManPage.cmake)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -D TOOL=$<TARGET_FILE:${tool}> -D NAME=${tool}
      -D "SUMMARY=${M_SUMMARY}" -D VERSION=${PROJECT_VERSION} -D HELP2MAN=${VESSARO_HELP2MAN}
      -D PAGES=${VESSARO_MAN_DIR}/pages.txt -D OUT=${page} -P ${script}
    DEPENDS ${tool} ${script} ${PROJECT_SOURCE_DIR}/tools/man/ToolHelp.cmake
      ${VESSARO_MAN_DIR}/pages.txt
    COMMENT "Writing the man page ${tool}.1"
    VERBATIM)
  add_custom_target(${tool}_man_page DEPENDS ${page})
  add_dependencies(vessaro_man_pages ${tool}_man_page)
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
