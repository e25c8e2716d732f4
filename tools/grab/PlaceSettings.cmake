# SPDX-License-Identifier: LGPL-2.1-or-later
# cmake -D SETTINGS_TOOL=<vessaro-settings> -D FOLDER=<dir> -P PlaceSettings.cmake
#
# Writes CardSetting.ini (defaults with four cameras) and the sample
# CardConfig.xml into FOLDER when either is missing; `vessaro-settings init`
# never overwrites, and nothing runs at all while both are there.
if(EXISTS "${FOLDER}/CardSetting.ini" AND EXISTS "${FOLDER}/CardConfig.xml")
  return()
endif()
execute_process(COMMAND "${SETTINGS_TOOL}" init --cameras 4 "${FOLDER}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "vessaro-settings init ${FOLDER} failed (${result})")
endif()
