#!/usr/bin/env bash
# Runs quillon on data/ under Xvfb, saves the window once the first frames are drawn and exits:
# scripts/screenshot.sh OUT.png. QUILLON=path/to/quillon uses that build instead of building
# build/release.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: scripts/screenshot.sh OUT.png" >&2; exit 2; }
out=$(realpath -m "$1")
mkdir -p "$(dirname "$out")"
rm -f "$out"
if [ -z "${QUILLON:-}" ]; then
  scripts/packages.sh
  QLN_TARGETS=quillon scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQLN_TESTS=OFF -DQLN_BENCH=OFF
  QUILLON=$PWD/build/release/quillon
fi
QUILLON=$(realpath "$QUILLON")
unset DISPLAY
source scripts/xvfb.sh
cd data
QUILLON_SCREENSHOT="$out" timeout 120 "$QUILLON"
[ -s "$out" ] || { echo "screenshot.sh: $out was not written" >&2; exit 1; }
echo "$out"
