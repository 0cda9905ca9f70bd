#!/usr/bin/env bash
# Builds the benchmarks optimised and runs one or all: scripts/bench.sh [NAME]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh
build=build/release
scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
source scripts/xvfb.sh
for b in "$build"/bench/qln_bench_${1:-*}; do
  [ -x "$b" ] && "$b"
done
