#!/usr/bin/env bash
# Installs what is missing, builds, and runs quillon on data/ until its window is closed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset); quillon needs a window." >&2
  echo "        Start it from a desktop session, or under Xvfb: source scripts/xvfb.sh; scripts/run.sh" >&2
  exit 1
fi
scripts/packages.sh
QLN_TARGETS=quillon scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLN_TESTS=OFF -DQLN_BENCH=OFF
cd data
exec ../build/release/quillon "$@"
