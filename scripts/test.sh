#!/usr/bin/env bash
# Sets everything up, builds and runs every test: the suite in a release
# build with warnings as errors, the shared library's ABI against its
# checked-in description, the API reference (which fails on any warning),
# the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer,
# each fuzz target for a bounded time, a host project built against the
# installed package and against the Debian packages installed, and last the
# Windows DLL cross-built with MinGW-w64, its suite, and its zip archive with
# the host programs under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/setup-corpus.sh
# The corpus tests have nothing to check without the archives: say so here
# rather than let an empty folder pass.
corpus=build/deps/libzip-regress
if ! compgen -G "$corpus/*.zip" >/dev/null; then
    echo "test: no third-party archives in $corpus" >&2
    exit 1
fi

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

echo "== release build"
scripts/build.sh release
ctest --test-dir build/release -j"$jobs" --timeout 900

echo "== ABI of the shared library against abi/libVelkArchive.abi"
scripts/check-abi.sh

echo "== API reference"
scripts/docs.sh

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan -j"$jobs" -LE large --timeout 900

echo "== ThreadSanitizer"
cmake --preset tsan >/dev/null
mapfile -t concurrency_targets < build/tsan/test-targets-concurrency.txt
scripts/build.sh tsan "${concurrency_targets[@]}"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j"$jobs" -L concurrency --timeout 900

if [ -x scripts/fuzz.sh ]; then
    echo "== fuzzing"
    scripts/fuzz.sh
fi

echo "== installed package"
scripts/install-check.sh

echo "== Debian packages: built, installed into the system, used and removed"
scripts/package-deb.sh
scripts/package-check.sh

echo "== Windows: MinGW-w64 cross build, tests and installed package under Wine"
scripts/build.sh windows
ctest --test-dir build/windows -j"$jobs" -LE large --timeout 900
scripts/install-check-windows.sh
