#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs one or all of them:
#   scripts/fuzz.sh NAME SECONDS     e.g. scripts/fuzz.sh core_wyml 60
#   scripts/fuzz.sh all SECONDS
# QLN_FUZZ_STEP=build only builds, QLN_FUZZ_STEP=run only runs what is built.
# QLN_FUZZ_BUILD=<tree> runs the targets a g++ tree built with QLN_FUZZ_REPLAY (no coverage
# guidance: seeds and random changes of them) instead of the libFuzzer build.
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-all}; seconds=${2:-60}
ls fuzz/*.cpp >/dev/null 2>&1 || exit 0
build=${QLN_FUZZ_BUILD:-build/fuzz}
if [ "$name" = all ]; then targets=$(cd fuzz && ls *.cpp | sed 's/\.cpp$//; s/^/fuzz_/'); else targets=fuzz_$name; fi
step=${QLN_FUZZ_STEP:-all}
# The libraries compile in batches (QLN_UNITY): this second build of the whole program with
# clang costs about a third less, and nobody edits and rebuilds file by file here.
[ "$step" = run ] || [ -n "${QLN_FUZZ_BUILD:-}" ] || QLN_TARGETS="$targets" scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DQLN_LLD=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQLN_FUZZ=ON -DQLN_TESTS=OFF -DQLN_BENCH=OFF -DQLN_UNITY=ON
[ "$step" = build ] && exit 0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Each target runs on one thread for the time given, so QLN_JOBS of them (default: one per
# core) run side by side.
jobs=${QLN_JOBS:-$(nproc)}
run() {
  local t=$1 corpus=fuzz/corpus/${1#fuzz_} work rc=0
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
  "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=0 "$work" >"$build/$t.log" 2>&1 || rc=$?
  rm -rf "$work"
  [ $rc -eq 0 ] || { tail -50 "$build/$t.log"; echo "fuzz target $t failed"; }
  return $rc
}
source scripts/parallel.sh
# shellcheck disable=SC2086 # the target names are words
run_parallel "$jobs" run $targets
