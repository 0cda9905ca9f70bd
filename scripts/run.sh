#!/usr/bin/env bash
# Installs what is missing, builds, and runs quillon on data/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh
QLN_TARGETS=quillon scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLN_TESTS=OFF -DQLN_BENCH=OFF
cd data
exec ../build/release/quillon "$@"
