#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test; then smoke-runs each benchmark and each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh

build=build/asan
scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQLN_SANITIZE=ON

source scripts/xvfb.sh
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Benchmarks and fuzz targets only have to keep working here; their figures come from
# scripts/bench.sh on an optimised build.
for b in "$build"/bench/qln_bench_*; do
  [ -x "$b" ] || continue
  "$b" --benchmark_min_time=0.001 >/dev/null 2>"$b.log" || { cat "$b.log"; echo "benchmark $(basename "$b") failed"; exit 1; }
done
scripts/fuzz.sh all 5

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
