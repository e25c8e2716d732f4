# Run by CTest as `cmake -P` (see CMakeLists.txt beside this file):
#   1. cmake --install BUILD_DIR into WORK_DIR/prefix, a fresh prefix;
#   2. checks the installed tree: the public headers (exactly the files of the
#      source tree's include/vessaro/ folders), the three libraries and no
#      other library, and the CMake package files;
#   3. configures, builds and runs host1 and host2 against that prefix with
#      find_package(Vessaro CONFIG REQUIRED).
# Any failure ends the script with FATAL_ERROR, which fails the test.
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR HOSTS_DIR WORK_DIR LIBDIR INCLUDEDIR GENERATOR CXX_COMPILER)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "install test: ${var} not given")
  endif()
endforeach()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# run(<what> <command...>): runs the command, shows its output, fails on a
# non-zero exit or a timeout.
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

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "install test: the installed tree is wrong:\n  ${text}")
endif()
message("install test: installed tree under ${prefix} is complete")

# --- 3. the host projects ----------------------------------------------------
# The simulator's environment variables would change what the hosts expect.
foreach(var CGSIM_CARDS CGSIM_FPS CGSIM_STATIC_MEMORY CGSIM_TRACE)
  unset(ENV{${var}})
endforeach()
foreach(card RANGE 1 16)
  unset(ENV{CGSIM_SOURCE${card}})
endforeach()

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
  run("building ${host}" "${CMAKE_COMMAND}" --build "${hostBuild}" ${configArgs})
  set(program "${hostBuild}/${host}")
  if(NOT EXISTS "${program}" AND CONFIG)
    set(program "${hostBuild}/${CONFIG}/${host}")  # multi-config generators
  endif()
  run("running ${host}" "${program}")
endforeach()
message("install test: host1 and host2 built against the installed package and ran")
