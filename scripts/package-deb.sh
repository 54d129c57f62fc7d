#!/usr/bin/env bash
# Builds the Debian packages into build/packages: the library and velkarc
# built under /usr (the deb preset, without tests), then CPack's DEB
# generator: libvelkarchive0, libvelkarchive-dev and velkarc.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh deb
out=build/packages
rm -rf "$out"
cpack --config build/deb/CPackConfig.cmake -B "$out" >/dev/null
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
