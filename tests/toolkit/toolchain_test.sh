#!/usr/bin/env bash
# Configuring with GCC stops at configure, with the one line that names what is needed and the
# command to re-run: kelp's own tree, and an outside project against an installed kelp.
# Usage: toolchain_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
command -v g++ >/dev/null || { echo "FAIL: g++ is missing (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$2" --prefix "$work/prefix" >/dev/null || { echo "FAIL: cmake --install $2"; exit 1; }
gcc=(-G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc)
line='^kelp: the C\+\+ compiler must be clang 14 \(the metering pass is built for LLVM 14\), found GNU [0-9.]+; re-run: '
# project | extra arguments | the re-run command the line must end with (extended regex)
cases=(
  "$1||cmake --preset default$"
  "$1/examples/random_guess|-DCMAKE_PREFIX_PATH=$work/prefix|cmake -S \. -B <a new build directory> -DCMAKE_CXX_COMPILER=clang\+\+-14 -DCMAKE_C_COMPILER=clang-14$"
)
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r project extra rerun <<<"$entry"
  build=$(mktemp -d -p "$work")
  output=$(cmake -S "$project" -B "$build" "${gcc[@]}" $extra 2>&1)
  status=$?
  if [ "$status" -eq 0 ] || [ -e "$build/build.ninja" ] || ! grep -Eq -- "$line$rerun" <<<"$output"; then
    echo "FAIL: configuring $project with GCC: exit $status, expected the toolchain line ending in: $rerun"
    echo "$output" | tail -15 | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done
echo "$(( ${#cases[@]} - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
