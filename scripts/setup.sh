#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the demo and the
# benchmarks need. Does nothing when they are all present. Uses sudo when not
# run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
    libdeflate-dev libgtest-dev libgmock-dev libbenchmark-dev
    python3 zip unzip p7zip-full libarchive-tools libzip-dev time gnuplot-nox
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
