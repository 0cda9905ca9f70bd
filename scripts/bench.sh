#!/usr/bin/env bash
# Builds the benchmarks optimised and runs one or all: scripts/bench.sh [NAME]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh
build=build/release
scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLN_BENCH=ON
source scripts/xvfb.sh
found=0
for b in "$build"/bench/qln_bench_${1:-*}; do
  [ -x "$b" ] || continue
  found=1
  "$b"
done
if [ "$found" = 0 ]; then
  echo "bench.sh: no benchmark ${1:+named $1 }was built in $build (the benchmarks are bench/*.cpp: $(cd bench && ls *.cpp | sed 's/\.cpp$//' | tr '\n' ' '))" >&2
  exit 1
fi
