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

install(TARGETS vessaro1 vessaro2 cgsim cgv4l2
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
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/VessaroConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/VessaroConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/VessaroConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/FindVessaroOpenCV.cmake
  DESTINATION ${VESSARO_CMAKE_DIR})
