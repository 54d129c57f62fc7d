#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the demo and the
# benchmarks need; with the argument "build", only those that building the
# library, velkarc and the example hosts and checking their installation
# need (what the demo runs). Does nothing when they are all present. Uses
# sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

build_packages=(
    build-essential cmake ninja-build pkg-config g++ libdeflate-dev zlib1g-dev unzip groff-base
)
other_packages=(
    clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev
    python3 zip p7zip-full libarchive-tools libzip-dev time gnuplot-nox
    doxygen abigail-tools
)
case ${1:-} in
    build) scripts/install-packages.sh "${build_packages[@]}" ;;
    "") scripts/install-packages.sh "${build_packages[@]}" "${other_packages[@]}" ;;
    *) echo "usage: scripts/setup.sh [build]" >&2; exit 2 ;;
esac
