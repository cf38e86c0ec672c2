#!/usr/bin/env bash
# Builds the benchmarks in Release and runs all of them: full pass, floor, memory (bench_pass),
# name dispatch (bench_dispatch), Init and load-to-first-answer (bench_init). Extra arguments go to
# every program (for instance --benchmark_filter=Floor or --benchmark_repetitions=5).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDDC_BUILD_BENCH=ON -DDDC_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "${JOBS:-$(nproc)}" --target bench_pass bench_dispatch bench_init bench_wire
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(date -u +%Y-%m-%d)"
for b in bench_pass bench_dispatch bench_init; do
  echo "== $b"
  build-bench/bin/$b --benchmark_counters_tabular=true "$@"
done
echo "== bench_wire"
build-bench/bin/bench_wire
