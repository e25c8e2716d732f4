# Finds the OpenCV modules Vessaro uses (core, imgproc, imgcodecs) from Debian's
# per-module -dev packages, which ship no CMake package of their own.
# Defines the imported targets VessaroOpenCV::core, ::imgproc and ::imgcodecs.
include(FindPackageHandleStandardArgs)

find_path(VessaroOpenCV_INCLUDE_DIR opencv2/core/core_c.h PATH_SUFFIXES opencv4)
find_library(VessaroOpenCV_core_LIBRARY opencv_core)
find_library(VessaroOpenCV_imgproc_LIBRARY opencv_imgproc)
find_library(VessaroOpenCV_imgcodecs_LIBRARY opencv_imgcodecs)

find_package_handle_standard_args(VessaroOpenCV
  REQUIRED_VARS VessaroOpenCV_INCLUDE_DIR VessaroOpenCV_core_LIBRARY
                VessaroOpenCV_imgproc_LIBRARY VessaroOpenCV_imgcodecs_LIBRARY)

if(VessaroOpenCV_FOUND)
  foreach(module core imgproc imgcodecs)
    if(NOT TARGET VessaroOpenCV::${module})
      add_library(VessaroOpenCV::${module} UNKNOWN IMPORTED)
      set_target_properties(VessaroOpenCV::${module} PROPERTIES
        IMPORTED_LOCATION "${VessaroOpenCV_${module}_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${VessaroOpenCV_INCLUDE_DIR}")
    endif()
  endforeach()
  set_property(TARGET VessaroOpenCV::imgproc PROPERTY INTERFACE_LINK_LIBRARIES VessaroOpenCV::core)
  set_property(TARGET VessaroOpenCV::imgcodecs PROPERTY INTERFACE_LINK_LIBRARIES VessaroOpenCV::imgproc)
endif()
mark_as_advanced(VessaroOpenCV_INCLUDE_DIR VessaroOpenCV_core_LIBRARY
                 VessaroOpenCV_imgproc_LIBRARY VessaroOpenCV_imgcodecs_LIBRARY)
