# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers (posix
# thread model, so that std::thread and std::mutex work), against the
# libraries that scripts/setup-windows.sh builds into build/deps-windows.
# Programs the build runs (tests, test discovery) run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB x86_64-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "Archive indexer")

# The GCC runtime (libgcc, libstdc++, winpthreads) is linked statically, so
# that the DLL and the programs need no DLLs beyond those of Windows itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

get_filename_component(VELK_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../../build/deps-windows" ABSOLUTE)
# Libraries, headers and packages come from the target's prefixes only;
# programs from the build machine. A host project adds its own prefixes (an
# installed VelkArchive) with -DCMAKE_FIND_ROOT_PATH=<prefix>.
list(APPEND CMAKE_FIND_ROOT_PATH "${VELK_WINDOWS_DEPS}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files only, never the build machine's:
# those of the libraries built for it and Debian's MinGW-w64 zlib.
set(ENV{PKG_CONFIG_LIBDIR} "${VELK_WINDOWS_DEPS}/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig")

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-emulator.sh")
