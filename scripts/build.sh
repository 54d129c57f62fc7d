#!/usr/bin/env bash
# Configures and builds one CMake preset: scripts/build.sh <preset> [targets...]
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
shift || true
# The cross build needs the MinGW-w64 compilers, Wine and the libraries built
# for Windows; the setup returns at once when they are present.
if [ "$preset" = windows ]; then
    scripts/setup-windows.sh
fi
cmake --preset "$preset" >/dev/null
if [ $# -gt 0 ]; then
    cmake --build "build/$preset" --target "$@"
else
    cmake --build "build/$preset"
fi
