# The Debian packages, made by CPack from the install components
# (VelkInstall.cmake, tools/velkarc): scripts/package-deb.sh builds the deb
# preset (under /usr, no RPATH) and runs cpack there.
#   libvelkarchive<SONAME>  the shared library (Runtime)
#   libvelkarchive-dev      headers, the .so link, CMake package, pkg-config file (Development)
#   velkarc                 the tool and its manual page (Tools)
# The libraries' own dependencies (libdeflate, zlib, the C++ runtime) come
# from dpkg-shlibdeps; the two others depend on the library's package of the
# same version.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkarchive)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VelkArchive maintainers")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development Tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# velkarc needs the library built here, which no installed package holds yet:
# dpkg-shlibdeps finds it in the build, and the dependency on its package
# comes from the components' dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvelkarchive${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file for packages built against this one; the package's scripts,
# CPack's own, run ldconfig after it is installed and after it is removed.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# Hosts built against this version run with any later one of the same SONAME.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
string(CONCAT CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "ZIP archives held in memory as a tree of folders and parts\n"
    "VelkArchive opens a ZIP archive from a file or a memory buffer into a tree\n"
    "of folders and parts, reads and writes each part as a binary stream, and\n"
    "saves the tree as a new archive. This package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvelkarchive-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "ZIP archives held in memory as a tree of folders and parts (development files)\n"
    "The headers of VelkArchive, the link to its shared library, its CMake\n"
    "package (find_package(VelkArchive)) and its pkg-config file (velkarchive).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME velkarc)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DEPENDS Runtime)
string(CONCAT CPACK_COMPONENT_TOOLS_DESCRIPTION
    "look at and edit ZIP archives\n"
    "velkarc lists, tests, extracts, creates and edits ZIP archives through the\n"
    "VelkArchive library, with its manual page.")

include(CPack)
