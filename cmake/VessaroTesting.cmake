# SPDX-License-Identifier: LGPL-2.1-or-later
# vessaro_add_test(NAME <name> SOURCES <files...> LIBRARIES <targets...>)
#
# Every test executable gets a folder of its own: the libraries look for their
# settings files beside the host executable, so two test programs must never
# share a folder, and each program is one CTest entry, never run twice at once.
include_guard(GLOBAL)
find_package(GTest REQUIRED)

function(vessaro_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} GTest::gtest GTest::gtest_main Threads::Threads)
  # Every test program may use the shared helpers.
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  set_target_properties(${T_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests/${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# Tests in the vivid guest (tests/vivid/README.md): programs that need real
# V4L2 capture devices run in a QEMU guest whose kernel has the vivid driver
# loaded as four capture cards. Every program registered here joins the one
# CTest entry vivid_guest (label "vivid"), which boots the guest once for all.
# Sanitizer builds register nothing: the guest runs the plain build.
#
# vessaro_add_guest_test(<target> [ARGS <word>...] [FILES <file>...]
#                        [LIBRARIES <target-or-path>...] [ENVIRONMENT <VAR=value>...])
#   Runs the gtest program <target> (made with vessaro_add_test) in the guest,
#   in its own folder with FILES beside it.
#
# vessaro_add_guest_command(<name> COMMAND <target-or-path> [<word>...]
#                           [FILES <file>...] [LIBRARIES <target-or-path>...]
#                           [ENVIRONMENT <VAR=value>...])
#   Runs a plain program in the guest; it passes when it exits with 0.
#
# The guest gets each program with the shared libraries ldd lists for it;
# LIBRARIES names those it loads with dlopen (libcgv4l2), which come along with
# theirs and are on the guest's library path. ARGS and the words after COMMAND
# are words of the guest's shell: $OUT is the run's output folder, whose files
# come back to <build>/tests/vivid/out/<name>/. FILES may use generator
# expressions.
define_property(GLOBAL PROPERTY VESSARO_GUEST_ENTRIES
  BRIEF_DOCS "Manifest lines of the vivid guest"
  FULL_DOCS "One line per program, written to tests/vivid/guest-manifest.txt.")

function(_vessaro_add_guest_entry kind name program)
  cmake_parse_arguments(G "" "" "ARGS;FILES;LIBRARIES;ENVIRONMENT" ${ARGN})
  if(NOT VESSARO_SANITIZE STREQUAL "")
    return()
  endif()
  if(NOT name MATCHES "^[A-Za-z0-9_.+-]+$")
    message(FATAL_ERROR "guest test name \"${name}\" may only hold letters, digits and _.+-")
  endif()
  if(TARGET ${program})
    set(program "$<TARGET_FILE:${program}>")
  endif()
  set(libraries "")
  foreach(library IN LISTS G_LIBRARIES)
    if(TARGET ${library})
      # By the name the loader looks for: the soname, not the versioned file.
      get_target_property(type ${library} TYPE)
      if(type STREQUAL "SHARED_LIBRARY")
        set(library "$<TARGET_SONAME_FILE:${library}>")
      else()
        set(library "$<TARGET_FILE:${library}>")
      endif()
    endif()
    list(APPEND libraries "${library}")
  endforeach()
  set(G_LIBRARIES ${libraries})
  set(fields "${kind}" "${name}" "${program}")
  foreach(field FILES LIBRARIES ENVIRONMENT ARGS)
    list(JOIN G_${field} " " text)
    if(text STREQUAL "")
      set(text "-")
    endif()
    list(APPEND fields "${text}")
  endforeach()
  list(JOIN fields "\t" line)
  set_property(GLOBAL APPEND_STRING PROPERTY VESSARO_GUEST_ENTRIES "${line}\n")
endfunction()

function(vessaro_add_guest_test target)
  _vessaro_add_guest_entry(gtest ${target} ${target} ${ARGN})
endfunction()

function(vessaro_add_guest_command name)
  cmake_parse_arguments(G "" "" "COMMAND;FILES;LIBRARIES;ENVIRONMENT" ${ARGN})
  if(NOT G_COMMAND)
    message(FATAL_ERROR "vessaro_add_guest_command(${name}) needs COMMAND")
  endif()
  list(POP_FRONT G_COMMAND program)
  _vessaro_add_guest_entry(command ${name} ${program}
    ARGS ${G_COMMAND} FILES ${G_FILES} LIBRARIES ${G_LIBRARIES} ENVIRONMENT ${G_ENVIRONMENT})
endfunction()

# Written once every folder has registered its programs, whatever the order
# of the test folders.
function(_vessaro_write_guest_manifest)
  get_property(entries GLOBAL PROPERTY VESSARO_GUEST_ENTRIES)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/tests/vivid/guest-manifest.txt
    CONTENT "# kind\tname\tprogram\tfiles\tlibraries\tenvironment\targs (tests/vivid/run-guest.sh)\n${entries}")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _vessaro_write_guest_manifest)
