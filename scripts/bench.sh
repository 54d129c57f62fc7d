#!/usr/bin/env bash
# The benchmark: builds the bench preset, generates the corpora
# deterministically, runs VelkArchive and its peers (Python zipfile, libzip,
# 7-Zip, Info-ZIP, the libdeflate floor) and the velkarc tool side by side, and writes
# docs/performance.md with the chart docs/performance.png. About 10 minutes on 15 cores.
#
#   scripts/bench.sh                 the figures of record
#   BENCH_QUICK=1 scripts/bench.sh   smaller corpora and 3 runs, a trial run whose
#                                    report goes into the build folder, not docs/
#
# BENCH_BUILD_DIR (default build/bench), BENCH_CORPORA (build/bench-corpora)
# and BENCH_ONLY (run only the groups whose key holds this text) adjust a run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

build=${BENCH_BUILD_DIR:-build/bench}
corpora=${BENCH_CORPORA:-build/bench-corpora}
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target velk_bench libzip_bench deflate_floor_bench velkarc

if [ "${BENCH_QUICK:-0}" = 1 ]; then
    size=(--quick)
    mode=(--quick --runs 3 --timeout 60)
    corpora="$corpora/quick"
    docs="$build/performance-quick"
    results="$build/bench-results-quick.json"
else
    size=()
    mode=(--runs 5 --timeout 120)
    corpora="$corpora/full"
    docs=docs
    results="$build/bench-results.json"
fi
mkdir -p "$docs"

python3 bench/corpora.py "$corpora" "${size[@]}"
python3 bench/run_benchmarks.py --bin "$build/bench" --velkarc "$build/tools/velkarc/velkarc" --corpora "$corpora" --work "$build/bench-work" \
    --out "$results" "${mode[@]}" ${BENCH_ONLY:+--only "$BENCH_ONLY"}
python3 bench/report.py "$results" --markdown "$docs/performance.md" --chart "$docs/performance.png"
echo "bench: wrote $docs/performance.md and $docs/performance.png"
