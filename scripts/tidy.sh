#!/usr/bin/env bash
# Checks the code with clang-tidy (.clang-tidy: bug-prone patterns and naming) and its layout
# with clang-format (.clang-format):
#   scripts/tidy.sh            every C++ file of the project (clang-tidy: those under src/)
#   scripts/tidy.sh FILE...    the files given
# QLN_TIDY_STEP=format checks only the layout (seconds), QLN_TIDY_STEP=tidy only clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh
step=${QLN_TIDY_STEP:-all}
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp' 'tools/*.h')
fi

status=0
if [ "$step" != tidy ]; then
  # clang-format -n lists what it would change, one warning per place.
  clang-format --dry-run --Werror "${files[@]}" || { echo "clang-format: run clang-format -i on the files above"; status=1; }
fi
[ "$step" = format ] && exit $status

# clang-tidy needs the compile commands and the generated schema headers, nothing else built.
build=build/tidy
QLN_STEP=configure scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Debug -DQLN_TESTS=OFF -DQLN_BENCH=OFF \
  -DQLN_UNITY=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# shellcheck disable=SC2046 # target names are words
ninja -C "$build" $(ninja -C "$build" -t targets all | grep -o '^[^:]*schemas/assets/[a-z]*\.pb\.h') >/dev/null
sources=()
for f in "${files[@]}"; do [[ $f == src/*.cpp || ( $# -gt 0 && $f == *.cpp ) ]] && sources+=("$f"); done
# Headers are checked through the sources that include them (HeaderFilterRegex).
printf '%s\n' "${sources[@]}" | xargs -P "${QLN_JOBS:-$(nproc)}" -n 4 clang-tidy -p "$build" --quiet \
  --extra-arg=-Wno-unknown-warning-option 2>/dev/null || status=1
exit $status
