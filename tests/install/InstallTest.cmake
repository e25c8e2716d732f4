# SPDX-License-Identifier: LGPL-2.1-or-later
# Run by CTest as `cmake -P` (see CMakeLists.txt beside this file):
#   1. cmake --install BUILD_DIR into WORK_DIR/prefix, a fresh prefix;
#   2. checks the installed tree: the public headers (exactly the files of the
#      source tree's include/vessaro/ folders), the three libraries and no
#      other library, the CMake package files, the pkg-config files (which
#      must not ask for OpenCV's imgproc or imgcodecs), and the tools: bin/
#      links to the capture demos in libexec/vessaro/ beside their own
#      settings, which a second install leaves as the user edited them;
#   3. runs the tools from bin/ and checks that they name their settings;
#   4. configures, builds and runs host1 and host2 against that prefix with
#      find_package(Vessaro CONFIG REQUIRED), and again with pkg-config;
#   5. builds and runs the examples of README.md and docs/*.md (see
#      DocExamples.cmake), so that the code the documentation shows is the
#      code that is compiled.
# Any failure ends the script with FATAL_ERROR, which fails the test.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR HOSTS_DIR WORK_DIR LIBDIR INCLUDEDIR BINDIR LIBEXECDIR GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "install test: ${var} not given")
  endif()
endforeach()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# run(<what> <command...>): runs the command, shows its output, fails on a
# non-zero exit or a timeout. The output (standard output and error) is left
# in `runOutput`.
function(run what)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    TIMEOUT 300)
  message("${output}")
  if(NOT result STREQUAL "0")
    message(FATAL_ERROR "install test: ${what} failed (${result})")
  endif()
  set(runOutput "${output}" PARENT_SCOPE)
endfunction()

# --- 1. install --------------------------------------------------------------
set(configArgs)
if(CONFIG)
  set(configArgs --config "${CONFIG}")
endif()
run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${configArgs})

# --- 2. the installed tree ---------------------------------------------------
set(problems)

# Public headers are exactly the files of the include/vessaro/ folders of the
# layers; internal headers live beside their sources and must not be installed.
file(GLOB publicHeaders RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/channel/include/vessaro/*"
  "${SOURCE_DIR}/gen1/include/vessaro/*"
  "${SOURCE_DIR}/gen2/include/vessaro/*"
  "${SOURCE_DIR}/platform/*/include/vessaro/*")
set(expectedHeaders)
foreach(header IN LISTS publicHeaders)
  get_filename_component(name "${header}" NAME)
  list(APPEND expectedHeaders "${name}")
endforeach()
list(SORT expectedHeaders)
file(GLOB installedHeaders RELATIVE "${prefix}/${INCLUDEDIR}/vessaro" "${prefix}/${INCLUDEDIR}/vessaro/*")
list(SORT installedHeaders)
if(NOT installedHeaders STREQUAL expectedHeaders)
  list(APPEND problems "headers under ${INCLUDEDIR}/vessaro/ are [${installedHeaders}], expected the public headers [${expectedHeaders}]")
endif()
file(GLOB_RECURSE strayHeaders RELATIVE "${prefix}" "${prefix}/*.h" "${prefix}/*.hpp")
list(FILTER strayHeaders EXCLUDE REGEX "^${INCLUDEDIR}/vessaro/[^/]+$")
if(strayHeaders)
  list(APPEND problems "headers outside ${INCLUDEDIR}/vessaro/: ${strayHeaders}")
endif()

# The four shared libraries, and no internal (static) library.
foreach(library vessaro1 vessaro2 cgsim cgv4l2)
  if(NOT EXISTS "${prefix}/${LIBDIR}/lib${library}.so")
    list(APPEND problems "${LIBDIR}/lib${library}.so missing")
  endif()
endforeach()
# The V4L2 card SDK's pkg-config file, pointing into this prefix wherever it is.
find_program(PKG_CONFIG pkg-config)
if(NOT EXISTS "${prefix}/${LIBDIR}/pkgconfig/cgv4l2.pc")
  list(APPEND problems "${LIBDIR}/pkgconfig/cgv4l2.pc missing")
elseif(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  execute_process(COMMAND ${PKG_CONFIG} --libs cgv4l2 OUTPUT_VARIABLE pcLibs RESULT_VARIABLE pcResult
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${prefix}/${LIBDIR}" realLibDir)
  string(FIND "${pcLibs}" "-lcgv4l2" pcNamesLibrary)
  if(NOT pcResult EQUAL 0 OR pcNamesLibrary EQUAL -1 OR NOT pcLibs MATCHES "-L([^ ]+)")
    list(APPEND problems "pkg-config --libs cgv4l2 gives \"${pcLibs}\"")
  else()
    file(REAL_PATH "${CMAKE_MATCH_1}" pcLibDir)
    if(NOT pcLibDir STREQUAL realLibDir)
      list(APPEND problems "cgv4l2.pc points at ${pcLibDir}, not ${realLibDir}")
    endif()
  endif()
endif()
file(GLOB_RECURSE staticLibraries RELATIVE "${prefix}" "${prefix}/*.a")
if(staticLibraries)
  list(APPEND problems "internal libraries installed: ${staticLibraries}")
endif()

# The CMake package.
set(packageDir "${prefix}/${LIBDIR}/cmake/Vessaro")
foreach(file VessaroConfig.cmake VessaroConfigVersion.cmake VessaroTargets.cmake FindVessaroOpenCV.cmake)
  if(NOT EXISTS "${packageDir}/${file}")
    list(APPEND problems "${LIBDIR}/cmake/Vessaro/${file} missing")
  endif()
endforeach()
file(GLOB perConfigTargets "${packageDir}/VessaroTargets-*.cmake")
if(NOT perConfigTargets)
  list(APPEND problems "${LIBDIR}/cmake/Vessaro/VessaroTargets-<config>.cmake missing")
endif()

# The pkg-config files, for hosts built with make or meson. They name OpenCV's
# include folder and core library themselves, and nothing the libraries only
# link privately: a host that writes no pictures needs no imgcodecs.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "install test: pkg-config not found (./build.sh deps installs it)")
endif()
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
unset(ENV{PKG_CONFIG_LIBDIR})
foreach(module vessaro1 vessaro2 cgsim)
  if(NOT EXISTS "${prefix}/${LIBDIR}/pkgconfig/${module}.pc")
    list(APPEND problems "${LIBDIR}/pkgconfig/${module}.pc missing")
    continue()
  endif()
  execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs ${module}
    RESULT_VARIABLE result OUTPUT_VARIABLE flags ERROR_VARIABLE flags)
  if(NOT result EQUAL 0)
    list(APPEND problems "pkg-config --cflags --libs ${module} failed: ${flags}")
  elseif(flags MATCHES "imgcodecs|imgproc")
    list(APPEND problems "pkg-config --libs ${module} asks for more of OpenCV than its core: ${flags}")
  elseif(NOT flags MATCHES "-l${module}( |$)" OR NOT flags MATCHES "-I${prefix}/${INCLUDEDIR}")
    list(APPEND problems "pkg-config --cflags --libs ${module} gives no -l${module} or no -I${prefix}/${INCLUDEDIR}: ${flags}")
  endif()
endforeach()

# The tools. The capture demos live beside their settings in libexec/vessaro/
# (the libraries find settings through the resolved executable); bin/ holds
# links to them, and the settings tool itself.
set(toolDir "${prefix}/${LIBEXECDIR}/vessaro")
set(tools vessaro1-grab vessaro2-grab)
if(NOT TOOLS)  # a build with VESSARO_BUILD_TOOLS=OFF
  set(tools)
endif()
foreach(tool IN LISTS tools)
  set(link "${prefix}/${BINDIR}/${tool}")
  if(NOT IS_SYMLINK "${link}")
    list(APPEND problems "${BINDIR}/${tool} is not a link")
    continue()
  endif()
  file(REAL_PATH "${link}" target)
  file(REAL_PATH "${toolDir}/${tool}" expectedTarget)
  if(NOT target STREQUAL expectedTarget)
    list(APPEND problems "${BINDIR}/${tool} leads to ${target}, not to ${LIBEXECDIR}/vessaro/${tool}")
  endif()
endforeach()
if(TOOLS)
  if(NOT EXISTS "${prefix}/${BINDIR}/vessaro-settings" OR IS_SYMLINK "${prefix}/${BINDIR}/vessaro-settings")
    list(APPEND problems "${BINDIR}/vessaro-settings missing (or a link)")
  endif()
  foreach(file CardSetting.ini CardConfig.xml)
    if(NOT EXISTS "${toolDir}/${file}")
      list(APPEND problems "${LIBEXECDIR}/vessaro/${file} missing")
    endif()
  endforeach()
endif()

# The GStreamer plugins, where a prefix install puts them, found through
# GST_PLUGIN_PATH as docs/gstreamer.md says.
set(pluginDir "${prefix}/${LIBDIR}/gstreamer-1.0")
if(EXISTS "${BUILD_DIR}/gst/plugins/libgstvessaro2.so")
  foreach(generation 1 2)
    if(NOT EXISTS "${pluginDir}/libgstvessaro${generation}.so")
      list(APPEND problems "${LIBDIR}/gstreamer-1.0/libgstvessaro${generation}.so missing")
      continue()
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env "GST_PLUGIN_PATH=${pluginDir}"
        "GST_REGISTRY=${WORK_DIR}/gst-registry.bin" gst-inspect-1.0 vessaro${generation}src
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 120)
    if(NOT result EQUAL 0 OR NOT output MATCHES "${pluginDir}/libgstvessaro${generation}.so")
      list(APPEND problems "gst-inspect-1.0 vessaro${generation}src does not load the installed plugin:\n${output}")
    endif()
  endforeach()
  if(TOOLS AND NOT EXISTS "${prefix}/${BINDIR}/vessaro-rtsp")
    list(APPEND problems "${BINDIR}/vessaro-rtsp missing")
  endif()
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "install test: the installed tree is wrong:\n  ${text}")
endif()
message("install test: installed tree under ${prefix} is complete")

# The simulator's environment variables would change what the programs expect.
foreach(var CGSIM_CARDS CGSIM_FPS CGSIM_STATIC_MEMORY CGSIM_TRACE)
  unset(ENV{${var}})
endforeach()
foreach(card RANGE 1 16)
  unset(ENV{CGSIM_SOURCE${card}})
endforeach()

if(TOOLS)
  # A second install keeps the settings the user edited.
  set(edited "; edited by the user after the first install\n")
  foreach(file CardSetting.ini CardConfig.xml)
    file(READ "${toolDir}/${file}" content)
    if(file MATCHES "xml$")
      file(WRITE "${toolDir}/${file}" "${content}<!-- edited by the user -->\n")
    else()
      file(WRITE "${toolDir}/${file}" "${content}${edited}")
    endif()
    file(READ "${toolDir}/${file}" content)
    set("before_${file}" "${content}")
  endforeach()
  run("the second cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${configArgs})
  foreach(file CardSetting.ini CardConfig.xml)
    file(READ "${toolDir}/${file}" content)
    if(NOT content STREQUAL "${before_${file}}")
      message(FATAL_ERROR "install test: the second install changed ${LIBEXECDIR}/vessaro/${file}")
    endif()
  endforeach()
  file(REMOVE "${toolDir}/CardSetting.ini" "${toolDir}/CardConfig.xml")
  run("the third cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" ${configArgs})
  foreach(file CardSetting.ini CardConfig.xml)
    if(NOT EXISTS "${toolDir}/${file}")
      message(FATAL_ERROR "install test: an install did not put back the missing ${LIBEXECDIR}/vessaro/${file}")
    endif()
  endforeach()
  message("install test: a later install keeps the tools' settings, and puts back missing ones")

  # The man pages and bash completion, where man and bash-completion look.
  set(pagedTools vessaro-settings vessaro1-grab vessaro2-grab)
  if(EXISTS "${BUILD_DIR}/tools/serve/vessaro-serve")
    list(APPEND pagedTools vessaro-serve)
  endif()
  foreach(tool ${pagedTools})
    foreach(file "share/man/man1/${tool}.1" "share/bash-completion/completions/${tool}")
      if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "install test: ${file} is not installed")
      endif()
    endforeach()
  endforeach()
  file(READ "${prefix}/share/man/man1/vessaro1-grab.1" page)
  if(page MATCHES "${BUILD_DIR}")
    message(FATAL_ERROR "install test: the installed man page names the build folder")
  endif()

  # --- 3. the tools, run from bin/ -------------------------------------------
  file(MAKE_DIRECTORY "${WORK_DIR}/tools")
  foreach(generation 1 2)
    if(generation EQUAL 1)
      set(settings CardSetting.ini)
    else()
      set(settings CardConfig.xml)
    endif()
    # As a user runs it: by name, from a folder of their own.
    execute_process(COMMAND "${prefix}/${BINDIR}/vessaro${generation}-grab" --frames 3 --every 0
      WORKING_DIRECTORY "${WORK_DIR}/tools"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 120)
    message("${output}")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "install test: ${BINDIR}/vessaro${generation}-grab failed (${result})")
    endif()
    file(REAL_PATH "${toolDir}" realToolDir)
    string(FIND "${output}" "Settings: ${realToolDir}/${settings}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "install test: vessaro${generation}-grab does not say that its settings are ${realToolDir}/${settings}")
    endif()
    execute_process(COMMAND "${prefix}/${BINDIR}/vessaro${generation}-grab" --help
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)
    # The help explains where the settings are looked for, also for a
    # packaged install whose own folder holds none.
    string(FIND "${output}" "~/.config/vessaro" at)
    if(NOT result EQUAL 0 OR at EQUAL -1)
      message(FATAL_ERROR "install test: vessaro${generation}-grab --help does not say where the settings are looked for:\n${output}")
    endif()
  endforeach()
  run("vessaro-settings show" "${prefix}/${BINDIR}/vessaro-settings" show "${toolDir}")
  # vessaro-serve finds both generation libraries from bin/.
  if(EXISTS "${BUILD_DIR}/tools/serve/vessaro-serve")
    run("vessaro-serve --version" "${prefix}/${BINDIR}/vessaro-serve" --version)
  endif()
  message("install test: the tools run from ${BINDIR}/ and name their settings")
endif()

# --- 4. the host projects ----------------------------------------------------
set(hostFlags -Wall -Wextra -Wpedantic -Werror)
separate_arguments(sanitizerFlags UNIX_COMMAND "${SANITIZER_FLAGS}")

set(buildTypeArgs)
if(CONFIG)
  set(buildTypeArgs "-DCMAKE_BUILD_TYPE=${CONFIG}")
endif()
foreach(host host1 host2)
  set(hostBuild "${WORK_DIR}/${host}")
  run("configuring ${host}" "${CMAKE_COMMAND}"
    -S "${HOSTS_DIR}/${host}" -B "${hostBuild}" -G "${GENERATOR}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Wpedantic -Werror ${SANITIZER_FLAGS}"
    # Our public headers as ordinary includes, so that warnings in them count.
    -DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON
    "-DCMAKE_EXE_LINKER_FLAGS=${SANITIZER_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${prefix}"
    ${buildTypeArgs})
  # The package must come from the fresh prefix, not from some other install.
  file(STRINGS "${hostBuild}/CMakeCache.txt" foundAt REGEX "^Vessaro_DIR:")
  string(REGEX REPLACE "^Vessaro_DIR:[A-Z]+=" "" foundAt "${foundAt}")
  if(NOT foundAt STREQUAL packageDir)
    message(FATAL_ERROR "install test: ${host} found the package in ${foundAt}, not in ${packageDir}")
  endif()
  # The package looks for OpenCV's core alone: a host that writes no pictures
  # does not need libopencv-imgcodecs-dev.
  file(STRINGS "${hostBuild}/CMakeCache.txt" lookedFor REGEX "^VessaroOpenCV_(imgcodecs|imgproc)_LIBRARY")
  if(lookedFor)
    message(FATAL_ERROR "install test: the package looked for more of OpenCV than its core: ${lookedFor}")
  endif()
  run("building ${host}" "${CMAKE_COMMAND}" --build "${hostBuild}" ${configArgs})
  set(program "${hostBuild}/${host}")
  if(NOT EXISTS "${program}" AND CONFIG)
    set(program "${hostBuild}/${CONFIG}/${host}")  # multi-config generators
  endif()
  run("running ${host}" "${program}")
endforeach()
message("install test: host1 and host2 built with find_package(Vessaro) and ran")

# The package's version check: each generation's version is met on its own.
foreach(request "1.6;TRUE" "1;TRUE" "1.7;FALSE" "2.0;TRUE" "2.0.311;TRUE" "2.1;FALSE" "3;FALSE")
  list(GET request 0 PACKAGE_FIND_VERSION)
  list(GET request 1 expected)
  string(REGEX MATCH "^[0-9]+" PACKAGE_FIND_VERSION_MAJOR "${PACKAGE_FIND_VERSION}")
  include("${packageDir}/VessaroConfigVersion.cmake")
  if(NOT PACKAGE_VERSION_COMPATIBLE STREQUAL expected)
    message(FATAL_ERROR "install test: find_package(Vessaro ${PACKAGE_FIND_VERSION}) "
      "compatible is ${PACKAGE_VERSION_COMPATIBLE} (package version ${PACKAGE_VERSION}), not ${expected}")
  endif()
endforeach()
message("install test: find_package(Vessaro 1.6) and (Vessaro 2.0) both find the package")

# The same hosts built as a make or meson project would: one compiler call
# with the flags of `pkg-config --cflags --libs vessaroN cgsim`.
include("${HOSTS_DIR}/DocExamples.cmake")
foreach(generation 1 2)
  set(host host${generation})
  set(hostBuild "${WORK_DIR}/${host}-pkg-config")
  file(MAKE_DIRECTORY "${hostBuild}")
  if(EXISTS "${HOSTS_DIR}/${host}/CardConfig.xml")
    file(COPY "${HOSTS_DIR}/${host}/CardConfig.xml" DESTINATION "${hostBuild}")
  endif()
  vessaro_build_with_pkg_config("${hostBuild}/${host}" "vessaro${generation} cgsim"
    "${HOSTS_DIR}/${host}/${host}.cpp" "-I${HOSTS_DIR}")
  run("running ${host} built with pkg-config" "${hostBuild}/${host}")
endforeach()
message("install test: host1 and host2 built with pkg-config and ran")

# --- 5. the examples of the documentation --------------------------------------
vessaro_build_doc_examples("${SOURCE_DIR}" "${WORK_DIR}/examples")
