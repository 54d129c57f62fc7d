#!/usr/bin/env bash
# Installs the release build into a scratch prefix and builds and runs the
# example host program against it, through find_package and through
# pkg-config.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -d build/release ] || scripts/build.sh release
prefix=$PWD/build/install
rm -rf "$prefix" build/example-cmake build/example-pkgconfig
cmake --install build/release --prefix "$prefix" >/dev/null

cmake -S examples/host_program -B build/example-cmake -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/example-cmake >/dev/null
build/example-cmake/host_program "$PWD/build/example-cmake"

mkdir -p build/example-pkgconfig
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" \
    c++ examples/host_program/host_program.cpp -o build/example-pkgconfig/host_program \
    $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs velkarchive) \
    -Wl,-rpath,"$prefix/lib"
build/example-pkgconfig/host_program "$PWD/build/example-pkgconfig" >/dev/null
echo "install-check: the example host program builds and runs against the installed package"
