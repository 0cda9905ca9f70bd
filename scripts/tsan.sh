#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs the threaded tests: scripts/tsan.sh [ctest regex]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh
build=build/tsan
QLN_TARGETS=${QLN_TARGETS:-"qln_core_tests qln_graphics_tests qln_graphics_gl_tests qln_script_tests qln_fwapi_tests qln_sound_tests qln_app_tests qln_assets_tests qln_game_tests qln_map_tests qln_map_gl_tests qln_net_tests"} scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DQLN_TSAN=ON -DQLN_BENCH=OFF
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
source scripts/xvfb.sh
# The UI suite's threaded test (the UI pool built on a worker while this thread draws) joins the
# default run.
[ -n "${QLN_TARGETS:-}" ] || QLN_TARGETS=qln_ui_tests scripts/build.sh "$build"
# The application tests run the two-threaded frame loop itself.
ctest --test-dir "$build" --output-on-failure --timeout 600 -R "${1:-Threaded|OtherThreads|^GraphicalApplicationTest\.}"
