#!/usr/bin/env bash
# Installs the release build into a scratch prefix and builds and runs the
# example host programs against it, through find_package and through
# pkg-config, and the installed velkarc on what the README's program wrote
# (scripts/run-examples.sh). VELK_BUILD_DIR names another build to install
# (default build/release) and VELK_CHECK_DIR another scratch folder (default
# build).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${VELK_BUILD_DIR:-build/release}
scratch=${VELK_CHECK_DIR:-build}
[ -d "$build" ] || scripts/build.sh release
prefix=$PWD/$scratch/install
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
scripts/run-examples.sh "$scratch/examples" "$prefix"
echo "install-check: the example host programs and velkarc build and run against the installed package"
