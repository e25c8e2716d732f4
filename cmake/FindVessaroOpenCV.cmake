# SPDX-License-Identifier: LGPL-2.1-or-later
# Finds the OpenCV modules Vessaro uses from Debian's per-module -dev packages,
# which ship no CMake package and no opencv4.pc of their own.
#
#   find_package(VessaroOpenCV [REQUIRED] [COMPONENTS core imgproc imgcodecs])
#
# Without COMPONENTS it looks for all three (what building Vessaro needs); the
# installed package asks for core only, the one module its public headers and
# exported targets use, so that a host that writes no pictures needs neither
# libopencv-imgcodecs-dev nor libopencv-imgproc-dev. Defines the imported
# target VessaroOpenCV::<module> for each module found, and
# VessaroOpenCV_INCLUDE_DIR (the opencv4 folder).
include(FindPackageHandleStandardArgs)

set(_vessaroOpenCVModules core imgproc imgcodecs)
set(_vessaroOpenCVWanted ${VessaroOpenCV_FIND_COMPONENTS})
if(NOT _vessaroOpenCVWanted)
  set(_vessaroOpenCVWanted ${_vessaroOpenCVModules})
endif()
# Each module links the ones before it: imgcodecs needs imgproc, imgproc core.
if("imgcodecs" IN_LIST _vessaroOpenCVWanted AND NOT "imgproc" IN_LIST _vessaroOpenCVWanted)
  list(APPEND _vessaroOpenCVWanted imgproc)
endif()
if(NOT "core" IN_LIST _vessaroOpenCVWanted)
  list(APPEND _vessaroOpenCVWanted core)
endif()

find_path(VessaroOpenCV_INCLUDE_DIR opencv2/core/core_c.h PATH_SUFFIXES opencv4)
mark_as_advanced(VessaroOpenCV_INCLUDE_DIR)
foreach(module IN LISTS _vessaroOpenCVWanted)
  if(NOT module IN_LIST _vessaroOpenCVModules)
    message(FATAL_ERROR "FindVessaroOpenCV: unknown module ${module} (known: ${_vessaroOpenCVModules})")
  endif()
  find_library(VessaroOpenCV_${module}_LIBRARY opencv_${module})
  mark_as_advanced(VessaroOpenCV_${module}_LIBRARY)
  if(VessaroOpenCV_${module}_LIBRARY AND VessaroOpenCV_INCLUDE_DIR)
    set(VessaroOpenCV_${module}_FOUND TRUE)
  else()
    set(VessaroOpenCV_${module}_FOUND FALSE)
  endif()
endforeach()

# Every module looked for is required (those a module needs as well), except
# one asked for with OPTIONAL_COMPONENTS.
set(_vessaroOpenCVRequired VessaroOpenCV_INCLUDE_DIR)
foreach(module IN LISTS _vessaroOpenCVWanted)
  if(NOT module IN_LIST VessaroOpenCV_FIND_COMPONENTS OR VessaroOpenCV_FIND_REQUIRED_${module})
    list(APPEND _vessaroOpenCVRequired VessaroOpenCV_${module}_LIBRARY)
  endif()
endforeach()
find_package_handle_standard_args(VessaroOpenCV REQUIRED_VARS ${_vessaroOpenCVRequired})

if(VessaroOpenCV_FOUND)
  set(_vessaroOpenCVBelow "")
  foreach(module IN LISTS _vessaroOpenCVModules)  # core, imgproc, imgcodecs: in link order
    if(VessaroOpenCV_${module}_FOUND AND NOT TARGET VessaroOpenCV::${module})
      add_library(VessaroOpenCV::${module} UNKNOWN IMPORTED)
      set_target_properties(VessaroOpenCV::${module} PROPERTIES
        IMPORTED_LOCATION "${VessaroOpenCV_${module}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${VessaroOpenCV_INCLUDE_DIR}")
      if(_vessaroOpenCVBelow)
        set_property(TARGET VessaroOpenCV::${module} PROPERTY INTERFACE_LINK_LIBRARIES ${_vessaroOpenCVBelow})
      endif()
    endif()
    if(TARGET VessaroOpenCV::${module})
      set(_vessaroOpenCVBelow VessaroOpenCV::${module})
    endif()
  endforeach()
endif()
unset(_vessaroOpenCVModules)
unset(_vessaroOpenCVWanted)
unset(_vessaroOpenCVBelow)
unset(_vessaroOpenCVRequired)
