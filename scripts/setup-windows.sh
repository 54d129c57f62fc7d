#!/usr/bin/env bash
# Installs what the Windows cross build needs and builds its dependencies:
# Debian's MinGW-w64 compilers (posix thread model), its MinGW-w64 zlib and
# Wine, then libdeflate (from Debian's source package) and GoogleTest (from
# Debian's googletest sources) as static libraries for 64-bit Windows in
# build/deps-windows, with a pkg-config file for libdeflate. Does nothing when
# all of it is present. Uses sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

deps=$PWD/build/deps-windows
work=$deps/work
toolchain=$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# dpkg-dev unpacks the source package; make, cmake and ninja build the
# libraries. wine64-preloader reserves the addresses Wine needs before
# anything else is mapped: without it about one Wine start in ten thousand
# fails at once ("failed to map the shared user data", exit status 1, no
# output), where address randomisation put something there first.
SETUP_NAME=setup-windows scripts/install-packages.sh \
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine64-preloader dpkg-dev make cmake ninja-build \
    pkg-config googletest

source_version() {
    apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | head -n1
}

# Each library is rebuilt when the stamp that records its Debian version is
# missing or names another version.
build_libdeflate() {
    scripts/enable-debian-sources.sh
    if [ -z "$(source_version libdeflate)" ]; then
        $sudo apt-get update -qq
    fi
    local version
    version=$(source_version libdeflate)
    [ -n "$version" ] || { echo "setup-windows: apt knows no libdeflate source package" >&2; exit 1; }
    if [ "$(cat "$deps/.libdeflate-version" 2>/dev/null)" = "$version" ]; then
        return
    fi
    echo "setup-windows: building libdeflate $version for Windows"
    rm -rf "$work/libdeflate"
    mkdir -p "$work/libdeflate"
    # apt-get warns on every download it makes as root; its output is shown
    # only when it fails.
    if ! (cd "$work/libdeflate" && apt-get source "libdeflate=$version") >"$work/libdeflate.log" 2>&1; then
        cat "$work/libdeflate.log" >&2
        exit 1
    fi
    local src
    src=$(find "$work/libdeflate" -mindepth 1 -maxdepth 1 -type d -name 'libdeflate-*')
    # The package builds with its own Makefile, which names the MinGW static
    # library libdeflatestatic.lib; it is installed as libdeflate.a so that
    # the linker finds it by -ldeflate, with a pkg-config file of our own.
    make -C "$src" -s -j4 CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar libdeflatestatic.lib
    mkdir -p "$deps/include" "$deps/lib/pkgconfig"
    install -m644 "$src/libdeflate.h" "$deps/include/"
    install -m644 "$src/libdeflatestatic.lib" "$deps/lib/libdeflate.a"
    sed -e "s|@PREFIX@|$deps|" -e "s|@LIBDIR@|$deps/lib|" -e "s|@INCDIR@|$deps/include|" \
        -e "s|@VERSION@|${version%%-*}|" "$src/libdeflate.pc.in" >"$deps/lib/pkgconfig/libdeflate.pc"
    echo "$version" >"$deps/.libdeflate-version"
}

build_googletest() {
    local version
    version=$(dpkg-query -W -f='${Version}' googletest)
    if [ "$(cat "$deps/.googletest-version" 2>/dev/null)" = "$version" ]; then
        return
    fi
    echo "setup-windows: building GoogleTest $version for Windows"
    rm -rf "$work/googletest"
    cmake -G Ninja -S /usr/src/googletest -B "$work/googletest/build" \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF >/dev/null
    cmake --build "$work/googletest/build" >/dev/null
    cmake --install "$work/googletest/build" >/dev/null
    echo "$version" >"$deps/.googletest-version"
}

mkdir -p "$deps"
build_libdeflate
build_googletest
