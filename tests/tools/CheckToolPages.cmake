# SPDX-License-Identifier: LGPL-2.1-or-later
# The tools' man pages and bash completion against the programs themselves
# (CMake script mode):
#   cmake -D PROGRAMS=<every tool with a page> -D MAN_DIR=<dir> -D COMPLETION=<vessaro.bash>
#         -D COMPLETED=<names of the tools the completion covers> -P CheckToolPages.cmake
# Each page renders with `man -l` at 80 columns without a warning and without a
# line longer than 80, names every option that the tool's --help and each of
# its commands' --help name, and names the other pages under SEE ALSO. The
# completion offers every option of the tools it covers, and answers a table
# of partial command lines.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../tools/man/ToolHelp.cmake)

# render(<out> <page> <man options>...): the page as `man` shows it at 80
# columns in the C locale; any warning fails.
function(render out page)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C MANWIDTH=80
      man --warnings ${ARGN} -l "${page}"
    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man -l ${page} (${result}): ${warnings}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(names "")
foreach(program IN LISTS PROGRAMS)
  get_filename_component(name "${program}" NAME)
  list(APPEND names "${name}")
endforeach()

file(READ "${COMPLETION}" completion)
foreach(program IN LISTS PROGRAMS)
  get_filename_component(name "${program}" NAME)
  set(page "${MAN_DIR}/${name}.1")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "no man page ${page}")
  endif()

  render(shown "${page}")
  string(REPLACE "\n" ";" lines "${shown}")
  foreach(line IN LISTS lines)
    string(LENGTH "${line}" length)
    if(length GREATER 80)
      message(FATAL_ERROR "${name}.1 has a line of ${length} columns at width 80:\n${line}")
    endif()
  endforeach()

  # Words are looked for unhyphenated; a line break between words is a blank.
  render(plain "${page}" --nh --nj)
  string(REGEX REPLACE "[ \n]+" " " plain "${plain}")
  set(others ${names})
  list(REMOVE_ITEM others "${name}")
  # man may break a line after the hyphen of a name ("vessaro-" / "serve(1)").
  string(REGEX REPLACE "- " "-" joined "${plain}")
  foreach(other IN LISTS others)
    if(NOT joined MATCHES "SEE ALSO .*${other}\\(1\\)")
      message(FATAL_ERROR "${name}.1 does not name ${other}(1) under SEE ALSO")
    endif()
  endforeach()

  tool_help(help "${program}")
  tool_commands(commands "${help}")
  foreach(command "" ${commands})
    if(command)
      tool_help(help "${program}" ${command})
      string(FIND "${plain}" "${name} ${command}" inPage)
      if(inPage EQUAL -1)
        message(FATAL_ERROR "${name}.1 lacks the command ${command}")
      endif()
    endif()
    string(REGEX MATCHALL "--[a-z][a-z0-9-]*" options "${help}")
    list(APPEND options "--version")
    list(REMOVE_DUPLICATES options)
    foreach(option IN LISTS options)
      string(FIND "${plain}" "${option}" inPage)
      if(inPage EQUAL -1)
        message(FATAL_ERROR "${name}.1 lacks ${option}, which `${name} ${command} --help` names")
      endif()
      if(name IN_LIST COMPLETED)
        string(FIND "${completion}" "${option}" inCompletion)
        if(inCompletion EQUAL -1)
          message(FATAL_ERROR "the completion lacks ${option} of ${name} ${command}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

# Partial command lines and what the completion offers; the last word is the
# one being completed.
set(cases
  "vessaro1-grab --fr|--frames"
  "vessaro2-grab --sdk v|v4l2"
  "vessaro-settings sh|show"
  "vessaro-settings show --sd|--sdk"
  "vessaro-settings show --se|--settings"
  "vessaro-settings ca|cards"
  "vessaro-settings cards --sdk |sim v4l2"
  "vessaro-settings init --cameras |1 2 3 4"
  "vessaro-settings init --ch|--channels"
  "vessaro-settings add|add-channel"
  "vessaro-settings set dir channel 1 cr|crop.left= crop.right= crop.top= crop.bottom="
  "vessaro-settings set dir card card|cardType= card"
  "vessaro-settings set dir video|videoFormat="
  "vessaro-rtsp --enc|--encoder"
  "vessaro-rtsp --encoder |h264 jpeg"
  "vessaro-rtsp --settings-|--settings-dir"
  "vessaro-rtsp --address ::|::1 ::"
  "vessaro-serve --gen|--generation"
  "vessaro-serve --generation |1 2"
  "vessaro-serve --address 0|0.0.0.0")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 line)
  list(GET parts 1 expected)
  execute_process(COMMAND bash -c [=[
      source "$1"
      read -ra COMP_WORDS <<< "$2"
      [[ $2 == *" " ]] && COMP_WORDS+=("")  # completing a new, empty word
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      case ${COMP_WORDS[0]} in
        vessaro-settings) _vessaro_settings ;;
        vessaro-rtsp) _vessaro_rtsp ;;
        vessaro-serve) _vessaro_serve ;;
        *) _vessaro_grab ;;
      esac
      echo "${COMPREPLY[*]}"]=] bash "${COMPLETION}" "${line}"
    OUTPUT_VARIABLE offered RESULT_VARIABLE result)
  string(STRIP "${offered}" offered)
  if(NOT offered STREQUAL expected)
    message(FATAL_ERROR "completing \"${line}\" offers \"${offered}\", not \"${expected}\"")
  endif()
endforeach()
message("man pages render at 80 columns and follow --help; the completion follows --help")
