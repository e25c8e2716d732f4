# SPDX-License-Identifier: LGPL-2.1-or-later
# Installs the libraries, their public headers under include/vessaro/ and a
# CMake package, so that a host project says find_package(Vessaro CONFIG REQUIRED)
# and links Vessaro::vessaro1, Vessaro::vessaro2, Vessaro::cgsim and
# Vessaro::cgv4l2 (also found by pkg-config as cgv4l2).
include(CMakePackageConfigHelpers)

# The generation libraries need the card SDK library that is installed beside
# them (libcgsim); $ORIGIN finds it there wherever the prefix is, also for a
# host that links only Vessaro::vessaro1 or Vessaro::vessaro2.
# libcgv4l2, loaded at run time for VESSARO_CARD_SDK=v4l2, is found beside them too.
set_target_properties(vessaro1 vessaro2 cgsim cgv4l2 PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS vessaro1 vessaro2 cgapi cgsim cgv4l2
  EXPORT VessaroTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(FILES ${PROJECT_BINARY_DIR}/platform/cgv4l2/cgv4l2.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(VESSARO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vessaro)
install(EXPORT VessaroTargets NAMESPACE Vessaro:: DESTINATION ${VESSARO_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/VessaroConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VessaroConfig.cmake
  INSTALL_DESTINATION ${VESSARO_CMAKE_DIR})
# Each generation has its own version (the libraries' VERSION, as in
# vessaro1.pc and vessaro2.pc); the version check accepts either.
get_target_property(VESSARO1_VERSION vessaro1 VERSION)
get_target_property(VESSARO2_VERSION vessaro2 VERSION)
configure_file(${CMAKE_CURRENT_LIST_DIR}/VessaroConfigVersion.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/VessaroConfigVersion.cmake @ONLY)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/VessaroConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VessaroConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/FindVessaroOpenCV.cmake
  DESTINATION ${VESSARO_CMAKE_DIR})

# --- pkg-config --------------------------------------------------------------
# vessaro1.pc, vessaro2.pc and cgsim.pc for hosts built with make or meson.
# The generation libraries' headers include OpenCV's C interface, and a host
# releases pictures with cvReleaseImage: their files carry OpenCV's include
# folder and core library themselves. Nothing asks for imgproc or imgcodecs,
# which the libraries link privately. The prefix is filled in at install
# time, so `cmake --install --prefix` gets files that name where they are.
get_filename_component(VESSARO_OPENCV_LIBRARY_DIR "${VessaroOpenCV_core_LIBRARY}" DIRECTORY)
set(VESSARO_PC_PREFIX "@VESSARO_PC_PREFIX@")  # stays a placeholder until install
set(VESSARO_PC_OPENCV_CFLAGS " -I${VessaroOpenCV_INCLUDE_DIR}")
set(VESSARO_PC_OPENCV_LIBS " -L${VESSARO_OPENCV_LIBRARY_DIR} -lopencv_core")
set(pcFiles)
foreach(pc vessaro1 vessaro2 cgsim)
  set(VESSARO_PC_NAME ${pc})
  get_target_property(VESSARO_PC_VERSION ${pc} VERSION)
  if(pc STREQUAL "cgsim")
    set(VESSARO_PC_DESCRIPTION "Simulated frame-grabber cards behind the card SDK interface (CGVideo.h, CGVidEx.h, CGSim.h)")
    set(VESSARO_PC_CFLAGS "")
    set(VESSARO_PC_LIBS "")
  else()
    if(pc STREQUAL "vessaro1")
      set(VESSARO_PC_DESCRIPTION "Vessaro generation 1 (class Vessaro, CardSetting.ini): live camera pictures as OpenCV images")
    else()
      set(VESSARO_PC_DESCRIPTION "Vessaro generation 2 (class CVessaro, CardConfig.xml): live camera pictures as OpenCV images")
    endif()
    set(VESSARO_PC_CFLAGS "${VESSARO_PC_OPENCV_CFLAGS}")
    set(VESSARO_PC_LIBS "${VESSARO_PC_OPENCV_LIBS}")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/vessaro.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc.in @ONLY)
  list(APPEND pcFiles ${pc})
endforeach()
install(CODE "
  set(VESSARO_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  foreach(pc ${pcFiles})
    set(pcFile \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/\${pc}.pc\")
    message(STATUS \"Installing: \${pcFile}\")
    configure_file(\"${CMAKE_BINARY_DIR}/pkgconfig/\${pc}.pc.in\" \"\${pcFile}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pcFile}\")
  endforeach()")

# --- the tools ---------------------------------------------------------------
# vessaro1-grab and vessaro2-grab read their settings beside the executable,
# found through /proc/self/exe, which resolves links. So the programs live in
# <prefix>/libexec/vessaro/ beside their own settings (CardSetting.ini for
# vessaro1-grab, CardConfig.xml for vessaro2-grab), and bin/ holds links to
# them. The settings are written by `vessaro-settings init` only when missing:
# a later install never overwrites what the user edited, and they are left
# out of the install manifest, so removing the installed files keeps them.
# vessaro-settings reads nothing beside itself and goes straight into bin/.
if(TARGET vessaro-settings)
  # It asks the V4L2 cards' signal through libcgv4l2.
  file(RELATIVE_PATH binToLib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(vessaro-settings PROPERTIES INSTALL_RPATH "$ORIGIN/${binToLib}")
  install(TARGETS vessaro-settings RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET vessaro1-grab AND TARGET vessaro2-grab AND TARGET vessaro-settings)
  set(VESSARO_TOOL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/vessaro)
  file(RELATIVE_PATH toolToLib "/${VESSARO_TOOL_DIR}" "/${CMAKE_INSTALL_LIBDIR}")
  file(RELATIVE_PATH binToTool "/${CMAKE_INSTALL_BINDIR}" "/${VESSARO_TOOL_DIR}")
  set_target_properties(vessaro1-grab vessaro2-grab PROPERTIES INSTALL_RPATH "$ORIGIN/${toolToLib}")
  install(TARGETS vessaro1-grab vessaro2-grab RUNTIME DESTINATION ${VESSARO_TOOL_DIR})
  install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    foreach(tool vessaro1-grab vessaro2-grab)
      set(link \"\${root}/${CMAKE_INSTALL_BINDIR}/\${tool}\")
      message(STATUS \"Installing: \${link} -> ${binToTool}/\${tool}\")
      file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
      file(CREATE_LINK \"${binToTool}/\${tool}\" \"\${link}\" SYMBOLIC)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
    endforeach()
    # The installed settings tool writes the settings (four cameras, so that
    # the stitched picture shows every simulated card) and never overwrites.
    # The build's own tool: the installed one may find its libraries only
    # once they are in place (under DESTDIR they are not yet).
    execute_process(COMMAND \"$<TARGET_FILE:vessaro-settings>\"
        init --cameras 4 \"\${root}/${VESSARO_TOOL_DIR}\"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(STRIP \"\${output}\" output)
    string(REPLACE \"\\n\" \"\\n-- \" output \"\${output}\")
    message(STATUS \"\${output}\")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR \"vessaro-settings init \${root}/${VESSARO_TOOL_DIR} failed (\${result})\")
    endif()")
endif()
