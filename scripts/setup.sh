#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the demo and the
# benchmarks need. Does nothing when they are all present. Uses sudo when not
# run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
    libdeflate-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
    python3 zip unzip p7zip-full libarchive-tools libzip-dev time gnuplot-nox groff-base
)
scripts/install-packages.sh "${packages[@]}"
