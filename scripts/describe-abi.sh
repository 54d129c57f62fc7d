#!/usr/bin/env bash
# Writes the ABI description of the release build's shared library to FILE:
# scripts/describe-abi.sh FILE. Builds the library first when it is missing or
# stale. The release preset compiles the library's code with debug info
# (VELK_LIBRARY_DEBUG_INFO), from which libabigail's abidw reads the exported
# functions, variables and the types they reach. The description leaves out
# what would differ between machines or builds without changing the ABI:
# paths, source locations, the architecture and DT_NEEDED entries, types
# defined outside include/, and the standard library's template instances
# (abi/suppressions.abignore).
set -euo pipefail
out=$(realpath "$1")
cd "$(dirname "$0")/.."

nice scripts/build.sh release VelkArchive >/dev/null
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --no-architecture --no-elf-needed \
    --drop-private-types --headers-dir include --drop-undefined-syms --type-id-style hash \
    --suppressions abi/suppressions.abignore --out-file "$out" build/release/src/libVelkArchive.so
