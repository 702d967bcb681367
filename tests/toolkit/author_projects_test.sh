#!/usr/bin/env bash
# Author projects built against an installed kelp, each a fault an author met: headers named like
# the toolkit's with the project root on the include path, settings on the plugin target, no
# build type (own_headers); exports defined against the C ABI alone (c_abi); exports that the
# objects do not export (hidden_exports: the build fails with one line and leaves no library).
# Usage: author_projects_test.sh PREFIX
set -uo pipefail
prefix=$1
kelp=$prefix/bin/kelp
projects=$(dirname "$0")/author_projects
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
configure() {  # project build [extra cmake arguments]
  cmake -S "$projects/$1" -B "$2" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 "${@:3}" 2>&1
}
seed=0200000000000000000000000000000000000000000000000000000000000000
track=variable_count=10,clauses_per_thousand_variables=2000

notice='kelp: no CMAKE_BUILD_TYPE given: building RelWithDebInfo'
for project in own_headers c_abi; do
  build=$work/$project
  output=$(configure $project "$build") || { fail "configuring $project:"; echo "$output"; continue; }
  if [ $project = own_headers ]; then
    [ "$(grep -c "$notice" <<<"$output")" -eq 1 ] || fail "$project: the missing build type is not said once: $output"
    again=$(configure $project "$build")
    grep -q "$notice" <<<"$again" && fail "$project: the missing build type is said again on re-configuring"
  fi
  # The sources #error out unless optimised and given every setting of the plugin target.
  if ! output=$(cmake --build "$build" 2>&1); then fail "building $project:"; echo "$output" | tail -20; continue; fi
  output=$("$kelp" audit "$build/lib$project.so" 2>&1) || fail "kelp audit $project: $output"
  output=$("$kelp" run "$build/lib$project.so" --track $track --seed $seed 2>&1)
  grep -Eq '^outcome +(solved|unsolved)$' <<<"$output" || fail "kelp run $project: $output"
done

build=$work/hidden_exports
configure hidden_exports "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null || fail "configuring hidden_exports"
output=$(cmake --build "$build" 2>&1) && fail "hidden_exports built although it exports no entry_point"
grep -Eq '^kelp: .*libhidden_exports(-unmetered)?\.so does not export entry_point: ' <<<"$output" ||
  fail "hidden_exports: no line naming the missing export: $output"
cmake --build "$build" -j1 >/dev/null 2>&1 && fail "hidden_exports built at the second try"
compgen -G "$build/*.so" >/dev/null && fail "hidden_exports: an unloadable library was left behind: $(ls "$build"/*.so)"

echo "$failures failed"
[ "$failures" -eq 0 ]
