# SPDX-License-Identifier: LGPL-2.1-or-later
# The tools' man pages and bash completion against the programs themselves:
# every option each --help names is in the tool's man page and in the
# completion, and the completion answers a table of partial command lines.
#   cmake -D TOOLS=<settings;grab1;grab2 programs> -D MAN_DIR=<dir>
#         -D COMPLETION=<vessaro.bash> -P CheckToolPages.cmake

file(READ "${COMPLETION}" completion)
foreach(tool IN LISTS TOOLS)
  get_filename_component(name "${tool}" NAME)
  set(page "${MAN_DIR}/${name}.1")
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "no man page ${page}")
  endif()
  file(READ "${page}" manText)
  set(helps "")
  if(name STREQUAL "vessaro-settings")
    set(commands show init set cards)
  else()
    set(commands "")
  endif()
  foreach(command "" ${commands})
    execute_process(COMMAND "${tool}" ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${name} ${command} --help failed")
    endif()
    string(REGEX MATCHALL "--[a-z][a-z0-9-]*" options "${help}")
    list(APPEND options "--version")
    list(REMOVE_DUPLICATES options)
    foreach(option IN LISTS options)
      string(FIND "${manText}" "${option}" inPage)
      # roff shows "-" as "\-" only where we write it so; the help text is copied as is.
      if(inPage EQUAL -1)
        message(FATAL_ERROR "${name}.1 lacks ${option}, which `${name} ${command} --help` names")
      endif()
      string(FIND "${completion}" "${option}" inCompletion)
      if(inCompletion EQUAL -1)
        message(FATAL_ERROR "the completion lacks ${option} of ${name} ${command}")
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
  "vessaro-settings set dir channel 1 cr|crop.left= crop.right= crop.top= crop.bottom="
  "vessaro-settings set dir card card|cardType= card"
  "vessaro-settings set dir video|videoFormat=")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 line)
  list(GET parts 1 expected)
  execute_process(COMMAND bash -c [=[
      source "$1"
      read -ra COMP_WORDS <<< "$2"
      [[ $2 == *" " ]] && COMP_WORDS+=("")  # completing a new, empty word
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      if [[ ${COMP_WORDS[0]} == vessaro-settings ]]; then _vessaro_settings; else _vessaro_grab; fi
      echo "${COMPREPLY[*]}"]=] bash "${COMPLETION}" "${line}"
    OUTPUT_VARIABLE offered RESULT_VARIABLE result)
  string(STRIP "${offered}" offered)
  if(NOT offered STREQUAL expected)
    message(FATAL_ERROR "completing \"${line}\" offers \"${offered}\", not \"${expected}\"")
  endif()
endforeach()
message("man pages and completion follow --help")
