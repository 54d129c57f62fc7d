#!/usr/bin/env bash
# The README's first command. Installs only the Debian packages the build
# needs, builds the library and velkarc alone (no test suite), installs them
# into a scratch prefix (building and running the example host programs
# against it), then runs the installed velkarc on a sample archive made from
# files of this repository and checks the result with Info-ZIP's unzip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
scripts/build.sh demo
run=build/demo-run
VELK_BUILD_DIR=build/demo VELK_CHECK_DIR=$run scripts/install-check.sh

tool=$PWD/$run/install/bin/velkarc
session=$run/session
archive=$session/sample.zip
rm -rf "$session"
mkdir -p "$session"

# Shows a command as a user would type it, then runs it.
velkarc() {
    printf '\n$ velkarc %s\n' "$*"
    "$tool" "$@"
}

velkarc create "$archive" README.md include scripts
velkarc tree "$archive"
velkarc cat "$archive" scripts/build.sh
velkarc add "$archive" CMakeLists.txt cmake --to build-files
velkarc rm "$archive" scripts/setup.sh include/Sarn
velkarc ls -l "$archive" build-files
velkarc test "$archive"
velkarc extract "$archive" "$session/extracted"
cmp README.md "$session/extracted/README.md"

printf '\n$ unzip -t %s\n' "$archive"
unzip -t "$archive"
echo
echo "demo: velkarc made, changed and checked $archive; unzip agrees"
