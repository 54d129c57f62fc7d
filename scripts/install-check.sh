#!/usr/bin/env bash
# Installs the release build into a scratch prefix and builds and runs the
# example host programs against it, through find_package and through
# pkg-config, and the installed velkarc on what the README's program wrote.
# VELK_BUILD_DIR names another build to install (default build/release) and
# VELK_CHECK_DIR another scratch folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELK_BUILD_DIR:-build/release}
scratch=${VELK_CHECK_DIR:-build}
[ -d "$build" ] || scripts/build.sh release
prefix=$PWD/$scratch/install
rm -rf "$prefix" "$scratch/example-cmake" "$scratch/example-pkgconfig" "$scratch/readme-host" \
    "$scratch/readme-host-pkgconfig"
cmake --install "$build" --prefix "$prefix" >/dev/null
pkgconfig() {
    PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config "$@"
}

# The README's host program, through find_package and through pkg-config;
# each run writes example.zip in its own folder.
cmake -S examples/readme_host -B "$scratch/readme-host" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/readme-host" >/dev/null
(cd "$scratch/readme-host" && ./readme_host >/dev/null)
mkdir -p "$scratch/readme-host-pkgconfig"
c++ examples/readme_host/main.cpp -o "$scratch/readme-host-pkgconfig/readme_host" \
    $(pkgconfig --cflags --libs velkarchive) -Wl,-rpath,"$prefix/lib"
(cd "$scratch/readme-host-pkgconfig" && ./readme_host >/dev/null)
"$prefix/bin/velkarc" test "$scratch/readme-host/example.zip" >/dev/null
unzip -tq "$scratch/readme-host-pkgconfig/example.zip" >/dev/null

cmake -S examples/host_program -B "$scratch/example-cmake" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$scratch/example-cmake" >/dev/null
"$scratch/example-cmake/host_program" "$PWD/$scratch/example-cmake"

mkdir -p "$scratch/example-pkgconfig"
c++ examples/host_program/host_program.cpp -o "$scratch/example-pkgconfig/host_program" \
    $(pkgconfig --cflags --libs velkarchive) -Wl,-rpath,"$prefix/lib"
"$scratch/example-pkgconfig/host_program" "$PWD/$scratch/example-pkgconfig" >/dev/null
echo "install-check: the example host programs and velkarc build and run against the installed package"
