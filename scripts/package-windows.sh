#!/usr/bin/env bash
# Makes the Windows archive from the cross build: builds the DLL and velkarc
# in build/windows when they are missing or stale, installs them into a
# staging folder and zips it as VelkArchive-<version>-windows-x86_64.zip in
# the folder given (default build). The archive holds one folder of that name
# with bin/VelkArchive.dll, bin/velkarc.exe, lib/libVelkArchive.dll.a (the
# import library), lib/cmake/VelkArchive (the CMake package),
# lib/pkgconfig/velkarchive.pc, include/ and README.md. Prints the archive's
# path.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
build=build/windows
nice scripts/build.sh windows VelkArchive velkarc >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=VelkArchive-$version-windows-x86_64
staging=$build/package
rm -rf "$staging" "$out/$name.zip"
cmake --install "$build" --prefix "$staging/$name" >/dev/null
cp README.md "$staging/$name/"
(cd "$staging" && zip -qrX "$out/$name.zip" "$name")
echo "$out/$name.zip"
