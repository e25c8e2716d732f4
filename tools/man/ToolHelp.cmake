# SPDX-License-Identifier: LGPL-2.1-or-later
# A tool's own --help, as the man pages and their test read it (CMake script
# mode): the text, and the commands its "Commands:" list names.

# tool_help(<out> <program> [<command>]): what `program [command] --help` prints.
function(tool_help out program)
  execute_process(COMMAND "${program}" ${ARGN} --help RESULT_VARIABLE result
    OUTPUT_VARIABLE text ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} ${ARGN} --help failed (${result}): ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# tool_commands(<out> <help text>): the commands listed under "Commands:".
function(tool_commands out help)
  set(commands "")
  if(help MATCHES "\nCommands:\n((  [^\n]*\n)+)")
    string(REGEX MATCHALL "(^|\n)  [a-z][a-z0-9-]*" names "${CMAKE_MATCH_1}")
    foreach(name IN LISTS names)
      string(STRIP "${name}" name)
      list(APPEND commands "${name}")
    endforeach()
  endif()
  set(${out} "${commands}" PARENT_SCOPE)
endfunction()
