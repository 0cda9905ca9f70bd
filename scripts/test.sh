#!/usr/bin/env bash
# Installs what is missing, checks the include layering, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test; then smoke-runs each
# benchmark and each fuzz target briefly. Ends with the time each step took.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh

timings=()
step_start=0
begin() { step_name=$1; step_start=$(date +%s); }
end() { timings+=("$(printf '%-22s %5ds' "$step_name" $(( $(date +%s) - step_start )))"); }
report() {
  [ ${#timings[@]} -eq 0 ] && return
  echo "test.sh: time per step"
  printf '  %s\n' "${timings[@]}"
}
trap report EXIT

begin "layer check"
scripts/check_layers.py
scripts/long_functions.py
QLN_TIDY_STEP=format scripts/tidy.sh
end

# Its own tree: the options differ from a developer's build/asan, which switching them back
# and forth would rebuild. Line tables (-g1) are all the sanitizer reports need, and lld links
# the big test executables several times faster than the default linker.
build=build/ci
# Warnings are errors here, so a change that brings one does not land.
# The checks' own sources (tests, benchmarks, fuzz targets) compile at -Og: the code under test
# keeps -O1, and the checks, two thirds of what this tree compiles, cost a third less to build.
# The fuzz targets are built here too, with a driver that replays and changes their seeds,
# instead of a second build of everything with clang for libFuzzer (scripts/fuzz.sh).
# Each test executable runs as four CTest tests, each a share of its tests: one process per
# test spent most of the time starting processes, windows and script states.
# QLN_UNITY=ON (set by CI, which always builds a fresh clone) compiles in batches (sixteen
# library sources, or all the sources of a test executable): a third less work for a cold
# build, but an edit rebuilds its whole batch.
# QLN_SHARED=ON (the default here; CI sets OFF) makes the layer libraries shared: an edit of one
# source relinks its library instead of every executable that contains it.
options=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DQLN_SANITIZE=ON -DQLN_LLD=ON -DQLN_WERROR=ON
  -DQLN_TEST_CXX_FLAGS=-Og -DQLN_FUZZ_REPLAY=ON -DQLN_TEST_SHARDS=4 -DQLN_UNITY="${QLN_UNITY:-OFF}"
  -DQLN_SHARED="${QLN_SHARED:-ON}")
begin "configure"
QLN_STEP=configure scripts/build.sh "$build" "${options[@]}"
end
begin "build"
QLN_STEP=build scripts/build.sh "$build"
end

source scripts/xvfb.sh
# The display's own exit trap replaced the report's: one trap for both.
trap 'report; [ -z "${QLN_XVFB_PID:-}" ] || kill "$QLN_XVFB_PID" 2>/dev/null || true' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
# intercept_tls_get_addr=0: GCC 12's leak checker guesses the size of each thread's dynamic TLS
# blocks (those of libraries loaded by dlopen, such as the GL driver's LLVM) from the 16 bytes
# before the block when the block starts 16 bytes past a page. glibc takes those blocks from
# malloc, so the guess reads the allocator's chunk header as a range starting at a small
# number, and the checker's tracer crashes scanning it at exit ("Tracer caught signal 11").
# Without the interception the blocks are still roots: the loader allocates them, and the checker
# counts whatever the loader allocated as reachable.
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Benchmarks and fuzz targets only have to keep working here; their figures come from
# scripts/bench.sh on an optimised build: one short repetition of each is enough.
# QLN_JOBS of them (as for the build; default: one per core) run side by side.
begin "benchmark smoke runs"
smoke() {
  "$1" --benchmark_min_time=0.001 --benchmark_repetitions=1 >/dev/null 2>"$1.log" || { cat "$1.log"; echo "benchmark $(basename "$1") failed"; return 1; }
}
benchmarks=()
for b in "$build"/bench/qln_bench_*; do
  [ -x "$b" ] && benchmarks+=("$b")
done
source scripts/parallel.sh
run_parallel "${QLN_JOBS:-$(nproc)}" smoke "${benchmarks[@]}"
end
begin "fuzz smoke runs"
# Every seed runs whatever the time; the changed inputs after them get 5 s per target, or 2 s
# where two cores or fewer run all the targets.
fuzz_seconds=5
[ "$(nproc)" -gt 2 ] || fuzz_seconds=2
QLN_FUZZ_BUILD="$build" scripts/fuzz.sh all "$fuzz_seconds"
end

begin "tests"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
end
