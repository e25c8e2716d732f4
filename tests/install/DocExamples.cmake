# SPDX-License-Identifier: LGPL-2.1-or-later
# Builds and runs the examples of the documentation, so that the code a page
# shows is the code that is compiled. Included by InstallTest.cmake, which
# sets `prefix`, PKG_CONFIG, CXX_COMPILER, hostFlags and sanitizerFlags.
#
# In README.md and docs/*.md, a comment line before a fenced block makes the
# block a file of an example:
#
#   <!-- example: DIR/FILE -->                          the block is DIR/FILE
#   <!-- example: DIR/FILE, pkg-config MODULE... -->    ... and the C++ program
#                                                       DIR is built from it with
#                                                       `pkg-config --cflags --libs MODULE...`
#   <!-- example output: DIR -->                        the block is what program
#                                                       DIR prints on standard output
#
# An example whose files include a CMakeLists.txt is a CMake project instead:
# it is configured against the installed package (CMAKE_PREFIX_PATH) and its
# add_executable target is run from the build folder, where the project's own
# build must put any settings file it reads. Every program runs with its
# example's folder as the current one (a program built with pkg-config lives
# there, beside the example's other files: a CardConfig.xml, say) and must
# exit with 0. Every ```cpp block of the pages must belong to an example.

# vessaro_build_with_pkg_config(<program> "<modules>" <source> [<extra flags>...])
# One compiler call, as a make or meson project makes it; the run path is the
# installed libraries' folder, as pkg-config names it.
function(vessaro_build_with_pkg_config program modules source)
  separate_arguments(moduleList UNIX_COMMAND "${modules}")
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs ${moduleList}
    RESULT_VARIABLE result OUTPUT_VARIABLE flags ERROR_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "install test: pkg-config --cflags --libs ${modules} failed: ${flags}")
  endif()
  list(GET moduleList 0 firstModule)
  execute_process(COMMAND "${PKG_CONFIG}" --variable=libdir ${firstModule}
    OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flagList UNIX_COMMAND "${flags}")
  message("install test: ${CXX_COMPILER} ${source} -o ${program} $(pkg-config --cflags --libs ${modules}) -Wl,-rpath,${libdir}")
  run("building ${program} with pkg-config ${modules}"
    "${CXX_COMPILER}" -std=c++17 ${hostFlags} ${sanitizerFlags} ${ARGN}
    "${source}" -o "${program}" ${flagList} "-Wl,-rpath,${libdir}")
endfunction()

# vessaro_build_doc_examples(<source dir> <work dir>)
function(vessaro_build_doc_examples sourceDir workDir)
  file(GLOB pages "${sourceDir}/docs/*.md")
  list(PREPEND pages "${sourceDir}/README.md")
  file(REMOVE_RECURSE "${workDir}")
  set(examples)
  set(missing)
  foreach(page IN LISTS pages)
    file(RELATIVE_PATH pageName "${sourceDir}" "${page}")
    file(READ "${page}" text)

    # Every C++ block belongs to an example.
    set(rest "${text}")
    while(TRUE)
      string(FIND "${rest}" "```cpp" at)
      if(at EQUAL -1)
        break()
      endif()
      set(before "")
      if(at GREATER 0)
        set(from 0)
        if(at GREATER 300)
          math(EXPR from "${at} - 300")
        endif()
        math(EXPR length "${at} - ${from}")
        string(SUBSTRING "${rest}" ${from} ${length} before)
      endif()
      if(NOT before MATCHES "<!-- example: [^\n]*-->[ \n]*$")
        list(APPEND missing "${pageName}")
      endif()
      math(EXPR at "${at} + 6")
      string(SUBSTRING "${rest}" ${at} -1 rest)
    endwhile()

    # The marked blocks.
    set(rest "${text}")
    while(TRUE)
      string(FIND "${rest}" "<!-- example" at)
      if(at EQUAL -1)
        break()
      endif()
      string(SUBSTRING "${rest}" ${at} -1 rest)
      string(FIND "${rest}" "-->" markerEnd)
      string(SUBSTRING "${rest}" 0 ${markerEnd} marker)
      string(SUBSTRING "${rest}" ${markerEnd} -1 rest)
      # The fenced block after the marker: from the line after its opening
      # fence to its closing fence.
      string(FIND "${rest}" "```" fence)
      string(SUBSTRING "${rest}" ${fence} -1 rest)
      string(FIND "${rest}" "\n" lineEnd)
      math(EXPR lineEnd "${lineEnd} + 1")
      string(SUBSTRING "${rest}" ${lineEnd} -1 rest)
      string(FIND "${rest}" "\n```" blockEnd)
      if(fence EQUAL -1 OR blockEnd EQUAL -1)
        message(FATAL_ERROR "install test: ${pageName}: no fenced block after \"${marker}\"")
      endif()
      math(EXPR blockEnd "${blockEnd} + 1")
      string(SUBSTRING "${rest}" 0 ${blockEnd} block)
      string(SUBSTRING "${rest}" ${blockEnd} -1 rest)

      if(marker MATCHES "^<!-- example output: ([A-Za-z0-9_-]+) *$")
        set(name "${CMAKE_MATCH_1}")
        file(WRITE "${workDir}/${name}.expected-output" "${block}")
      elseif(marker MATCHES "^<!-- example: ([A-Za-z0-9_-]+)/([A-Za-z0-9_.-]+)(, pkg-config ([a-z0-9 ]+))? *$")
        set(name "${CMAKE_MATCH_1}")
        set(file "${CMAKE_MATCH_2}")
        if(CMAKE_MATCH_4)
          string(STRIP "${CMAKE_MATCH_4}" modules)
          file(WRITE "${workDir}/${name}.pkg-config" "${modules};${file}")
        endif()
        file(WRITE "${workDir}/${name}/${file}" "${block}")
        list(APPEND examples "${name}")
        file(APPEND "${workDir}/${name}.pages" "${pageName}\n")
      else()
        message(FATAL_ERROR "install test: ${pageName}: cannot read the marker \"${marker}\"")
      endif()
    endwhile()
  endforeach()
  if(missing)
    list(REMOVE_DUPLICATES missing)
    message(FATAL_ERROR "install test: C++ blocks that belong to no example in: ${missing}. "
      "Put <!-- example: DIR/FILE.cpp, pkg-config MODULE... --> on the line before each, so that "
      "this test compiles and runs it (see tests/install/DocExamples.cmake); a declaration quoted "
      "from a header goes in the text, not in a cpp block.")
  endif()
  list(REMOVE_DUPLICATES examples)
  if(NOT examples)
    message(FATAL_ERROR "install test: no examples found in README.md and docs/")
  endif()

  foreach(name IN LISTS examples)
    set(dir "${workDir}/${name}")
    file(STRINGS "${workDir}/${name}.pages" pagesOf)
    list(REMOVE_DUPLICATES pagesOf)
    list(JOIN pagesOf ", " pagesOf)
    if(EXISTS "${dir}/CMakeLists.txt")
      file(READ "${dir}/CMakeLists.txt" project)
      if(NOT project MATCHES "add_executable\\(([A-Za-z0-9_-]+)")
        message(FATAL_ERROR "install test: example ${name} (${pagesOf}) makes no program")
      endif()
      set(programName "${CMAKE_MATCH_1}")
      run("configuring example ${name} (${pagesOf})" "${CMAKE_COMMAND}"
        -S "${dir}" -B "${dir}/build" -G "${GENERATOR}"
        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
        "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror ${SANITIZER_FLAGS}"
        "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZER_FLAGS}"
        "-DCMAKE_PREFIX_PATH=${prefix}"
        ${buildTypeArgs})
      run("building example ${name} (${pagesOf})" "${CMAKE_COMMAND}" --build "${dir}/build" ${configArgs})
      # The settings belong beside the program; a project's own build puts
      # them there (the page's route is tested as it stands, not helped).
      set(programDir "${dir}/build")
      if(NOT EXISTS "${programDir}/${programName}" AND CONFIG)
        set(programDir "${dir}/build/${CONFIG}")
      endif()
      set(program "${programDir}/${programName}")
    elseif(EXISTS "${workDir}/${name}.pkg-config")
      file(READ "${workDir}/${name}.pkg-config" how)
      list(GET how 0 modules)
      list(GET how 1 source)
      set(program "${dir}/${name}")
      vessaro_build_with_pkg_config("${program}" "${modules}" "${dir}/${source}")
    else()
      message(FATAL_ERROR "install test: example ${name} (${pagesOf}) has neither a CMakeLists.txt nor a pkg-config line")
    endif()

    execute_process(COMMAND "${program}" WORKING_DIRECTORY "${dir}"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors TIMEOUT 120)
    message("${output}${errors}")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "install test: example ${name} (${pagesOf}) exited with ${result}")
    endif()
    if(EXISTS "${workDir}/${name}.expected-output")
      file(READ "${workDir}/${name}.expected-output" expected)
      string(STRIP "${expected}" expected)
      string(STRIP "${output}" output)
      if(NOT output STREQUAL expected)
        message(FATAL_ERROR "install test: example ${name} printed\n${output}\nbut ${pagesOf} shows\n${expected}")
      endif()
    endif()
    message("install test: example ${name} (${pagesOf}) built and ran")
  endforeach()
endfunction()
