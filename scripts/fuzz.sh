#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz") and runs each one for a
# bounded time on a scratch copy of its seed corpus in fuzz/corpus/<name>/
# (the target's name without "fuzz_"). Fails when any target reports a
# finding; the inputs that caused it are kept under <build>/findings/<target>.
#
#   FUZZ_SECONDS    seconds per target (default 60)
#   FUZZ_BUILD_DIR  build directory (default build/fuzz, the preset's)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"

cd "$root"
cmake --preset fuzz -B "$build"
cmake --build "$build"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

status=0
found_target=0
for target in "$build"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    found_target=1
    name="$(basename "$target")"
    corpus="$scratch/$name/corpus"
    artifacts="$scratch/$name/artifacts"
    mkdir -p "$corpus" "$artifacts"
    seeds="$root/fuzz/corpus/${name#fuzz_}"
    if [ -d "$seeds" ]; then
        cp -R "$seeds/." "$corpus/"
    fi

    echo "fuzz: $name for ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus"; then
        status=1
        findings="$build/findings/$name"
        mkdir -p "$findings"
        cp -R "$artifacts/." "$findings/"
        echo "fuzz: $name FAILED; inputs kept in $findings" >&2
    fi
done

if [ "$found_target" -eq 0 ]; then
    echo "fuzz: no fuzz targets were built" >&2
    exit 1
fi
exit "$status"
