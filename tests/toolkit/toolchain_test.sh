#!/usr/bin/env bash
# Configuring with GCC stops at configure, with the one line that names what is needed and the
# command to re-run, and that command, run as printed, configures the same folder with clang:
# kelp's own tree in its preset's folder (configured first as plainly as can be, `cmake -S . -B
# build`, with GCC's default generator), and an outside project against an installed kelp.
# Usage: toolchain_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
command -v g++ >/dev/null || { echo "FAIL: g++ is missing (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$2" --prefix "$work/prefix" >/dev/null || { echo "FAIL: cmake --install $2"; exit 1; }
# A copy of the tree, whose build/ this test may own.
mkdir "$work/tree" &&
  (cd "$1" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/tree" 2>/dev/null)
gcc=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc)
line='^kelp: the C\+\+ compiler must be clang 14 \(the metering pass is built for LLVM 14\), found GNU [0-9.]+; re-run: (.*)$'
# project | build folder | extra arguments | the re-run command (extended regex)
cases=(
  "$work/tree|$work/tree/build||cmake --fresh --preset default"
  "$work/tree/examples/random_guess|$work/guess|-G Ninja -DCMAKE_PREFIX_PATH=$work/prefix|cmake --fresh -S $work/tree/examples/random_guess -B $work/guess -G Ninja -DCMAKE_PREFIX_PATH=$work/prefix -Dkelp_DIR=$work/prefix/lib/cmake/kelp -DCMAKE_CXX_COMPILER=clang\+\+-14 -DCMAKE_C_COMPILER=clang-14"
)
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r project build extra rerun <<<"$entry"
  output=$(cmake -S "$project" -B "$build" "${gcc[@]}" $extra 2>&1)
  status=$?
  printed=$(sed -nE "s/$line/\\1/p" <<<"$output")
  if [ "$status" -eq 0 ] || [ -e "$build/build.ninja" ] || [ -e "$build/Makefile" ] ||
    ! grep -Eqx -- "$rerun" <<<"$printed"; then
    echo "FAIL: configuring $project with GCC: exit $status, expected the toolchain line ending in: $rerun"
    echo "$output" | tail -15 | sed 's/^/    /'
    failures=$((failures + 1))
    continue
  fi
  if ! again=$(cd "$project" && eval "$printed" 2>&1) || ! grep -q 'CMAKE_CXX_COMPILER:.*clang++-14' "$build/CMakeCache.txt"; then
    echo "FAIL: the advice for $project, run as printed, did not configure it with clang: $printed"
    echo "$again" | tail -15 | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done
echo "$(( ${#cases[@]} - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
