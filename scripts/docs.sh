#!/usr/bin/env bash
# Builds the API reference from the public headers with Doxygen into
# build/docs/html (open build/docs/html/index.html). Fails on any warning,
# such as a public class or function without its comment.
set -euo pipefail
cd "$(dirname "$0")/.."

rm -rf build/docs
mkdir -p build/docs
version=$(sed -n 's/^project(VelkArchive VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
(cat docs/api/Doxyfile && echo "PROJECT_NUMBER = $version") | doxygen - >build/docs/doxygen.log 2>&1 || {
    cat build/docs/doxygen.log >&2
    echo "docs: the API reference did not build" >&2
    exit 1
}
echo "docs: build/docs/html/index.html"
