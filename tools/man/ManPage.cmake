# SPDX-License-Identifier: LGPL-2.1-or-later
# Writes the man page of a tool with help2man from the tool's own --help, so
# that the page says exactly what the program says (CMake script mode):
#   cmake -D TOOL=<program> -D NAME=<name> -D SUMMARY=<one line>
#         -D VERSION=<version> -D HELP2MAN=<help2man> -D PAGES=<file listing
#         every page> -D OUT=<file.1> -P ManPage.cmake
#
# A tool with commands (vessaro-settings) gets one synopsis line per command
# and a COMMANDS section with each command's --help, in place of the list of
# commands its own --help ends with. help2man reads the text from a program;
# here that program is `cat`, and its "help option" the file holding the text.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/ToolHelp.cmake)

tool_help(help "${TOOL}")
tool_commands(commands "${help}")
if(commands)
  string(REGEX REPLACE "\nCommands:\n(  [^\n]*\n)+" "\n" help "${help}")
  set(synopsis "")
  set(sections "\n*Commands*\n\n")
  foreach(command IN LISTS commands)
    tool_help(commandHelp "${TOOL}" ${command})
    # "Description\nUsage: name command ...\n\nArguments:\n  ...\n\nOptions:\n  -h,--help ...":
    # the usage line heads the command's part, the description is its first
    # paragraph and the arguments and options follow, without the help option
    # every command has.
    string(REGEX MATCH "^(.*)\nUsage: ([^\n]*)\n(.*)$" parts "${commandHelp}")
    set(description "${CMAKE_MATCH_1}")
    set(usage "${CMAKE_MATCH_2}")
    set(rest "${CMAKE_MATCH_3}")
    string(REGEX REPLACE "[ \n]+" " " description "${description}")
    string(REGEX REPLACE "(^|\n)(Arguments|Options):\n" "\\1" rest "${rest}")
    string(REGEX REPLACE "(^|\n)  -h,--help [^\n]*" "" rest "${rest}")
    string(REGEX REPLACE "\n\n+" "\n" rest "${rest}")
    string(STRIP "${rest}" rest)
    string(APPEND synopsis "   or: ${usage}\n")
    string(APPEND sections "${usage}:\n  ${description}\n\n  ${rest}\n\n")
  endforeach()
  string(REGEX REPLACE "(\nUsage: [^\n]*\n)" "\\1${synopsis}" help "${help}")
  string(APPEND help "${sections}")
endif()
file(WRITE "${OUT}.help" "${help}")

# SEE ALSO: the other tools' pages.
file(READ "${PAGES}" pages)
list(REMOVE_ITEM pages "${NAME}")
set(seeAlso "[SEE ALSO]\n")
foreach(page IN LISTS pages)
  string(APPEND seeAlso ".BR ${page} (1)\n")
endforeach()
string(REGEX REPLACE "\n\\.BR ([^\n]*)" "\n.BR \\1,"  seeAlso "${seeAlso}")
string(REGEX REPLACE ",\n$" "\n" seeAlso "${seeAlso}")
file(WRITE "${OUT}.h2m" "${seeAlso}")

execute_process(COMMAND "${HELP2MAN}" --no-info --section=1 --manual "User Commands"
    --name "${SUMMARY}" --version-string "${NAME} (Vessaro) ${VERSION}"
    --help-option "${OUT}.help" --include "${OUT}.h2m" --output "${OUT}" cat
  RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${NAME} (${result}): ${error}")
endif()
file(REMOVE "${OUT}.help" "${OUT}.h2m")
