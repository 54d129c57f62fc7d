# Installation: headers, the shared library with its SONAME, a CMake package
# and a pkg-config file. The components are the Debian packages'
# (VelkDebianPackages.cmake): Runtime holds the shared library, Development
# what a host builds with, Tools velkarc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS VelkArchive EXPORT VelkArchiveTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(EXPORT VelkArchiveTargets
    NAMESPACE VelkArchive::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VelkArchive
    COMPONENT Development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelkArchiveConfig.cmake.in
    ${PROJECT_BINARY_DIR}/VelkArchiveConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VelkArchive)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VelkArchiveConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VelkArchiveConfig.cmake ${PROJECT_BINARY_DIR}/VelkArchiveConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VelkArchive
    COMPONENT Development)

# The pkg-config file finds the prefix from its own place, so that a package
# installed with `cmake --install --prefix <elsewhere>` works where it lies.
file(RELATIVE_PATH VELK_PC_PREFIX_FROM_PCFILEDIR "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(${PROJECT_SOURCE_DIR}/cmake/velkarchive.pc.in ${PROJECT_BINARY_DIR}/velkarchive.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velkarchive.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT Development)
