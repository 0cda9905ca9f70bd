#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <dir> [cmake options...]
# The options always reach CMake, also for a tree configured before (a reconfigure is cheap;
# options given to an existing tree would otherwise be dropped without a word).
# QLN_STEP=configure stops after configuring, QLN_STEP=build skips it; QLN_TARGETS builds
# only the named targets.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1; shift
jobs=${QLN_JOBS:-$(nproc)}
step=${QLN_STEP:-all}
# Cache hits across clones in other folders (CI builds a fresh clone each time).
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
if [ "$step" != build ] || [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
fi
[ "$step" = configure ] && exit 0
cmake --build "$dir" -j "$jobs" ${QLN_TARGETS:+--target $QLN_TARGETS}
