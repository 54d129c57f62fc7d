#!/usr/bin/env bash
# Describes the ABI of the release build's shared library anew into
# abi/libVelkArchive.abi, the description that scripts/check-abi.sh compares
# the library with, and shows how it differs from the description it
# replaces. Commit the description with the change to the interface; when
# abidiff calls the change incompatible, the major version (and with it the
# SONAME) goes up as well (see the README).
set -euo pipefail
cd "$(dirname "$0")/.."

description=abi/libVelkArchive.abi
mkdir -p build/abi
scripts/describe-abi.sh build/abi/updated.abi
if [ -f "$description" ]; then
    status=0
    abidiff --suppressions abi/suppressions.abignore "$description" build/abi/updated.abi || status=$?
    if [ $((status & 8)) -ne 0 ]; then
        echo "update-abi: the change is incompatible: the major version and the SONAME must change too" >&2
    fi
fi
mv build/abi/updated.abi "$description"
echo "update-abi: wrote $description"
