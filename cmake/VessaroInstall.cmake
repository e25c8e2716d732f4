# Installs the libraries, their public headers under include/vessaro/ and a
# CMake package, so that a host project says find_package(Vessaro CONFIG REQUIRED)
# and links Vessaro::vessaro1, Vessaro::vessaro2 and Vessaro::cgsim.
include(CMakePackageConfigHelpers)

# The generation libraries need the card SDK library that is installed beside
# them (libcgsim); $ORIGIN finds it there wherever the prefix is, also for a
# host that links only Vessaro::vessaro1 or Vessaro::vessaro2.
set_target_properties(vessaro1 vessaro2 cgsim PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS vessaro1 vessaro2 cgsim
  EXPORT VessaroTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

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
