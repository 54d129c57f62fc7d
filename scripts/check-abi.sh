#!/usr/bin/env bash
# Fails when the ABI of the release build's shared library differs from the
# description checked in as abi/libVelkArchive.abi: a function, variable or
# type that hosts can reach was added, removed or changed without the
# description being updated in the same change (scripts/update-abi.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

description=abi/libVelkArchive.abi
mkdir -p build/abi
scripts/describe-abi.sh build/abi/current.abi
status=0
abidiff --suppressions abi/suppressions.abignore "$description" build/abi/current.abi >build/abi/diff.txt || status=$?
if [ "$status" -ne 0 ]; then
    cat build/abi/diff.txt >&2
    if [ $((status & 8)) -ne 0 ]; then
        echo "check-abi: an incompatible change: the major version (and the SONAME) must change," \
            "and scripts/update-abi.sh update $description" >&2
    else
        echo "check-abi: the ABI differs from $description: run scripts/update-abi.sh and commit" \
            "the description with the change" >&2
    fi
    exit 1
fi
echo "check-abi: libVelkArchive.so matches $description"
