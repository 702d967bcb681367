#!/usr/bin/env bash
# Builds examples/probsat as its author does: configured against an installed kelp through
# CMAKE_PREFIX_PATH with clang 14, optimised, into OUT (libprobsat.so and its twins).
# Usage: build_plugin.sh PROJECT_DIR PREFIX OUT
set -euo pipefail
project=$1 prefix=$2 out=$3
# A fresh configure each time: a cache from another prefix would find the old kelp.
rm -rf "$out"
if ! cmake -S "$project" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER=clang++-14 >"$out.log" 2>&1 ||
  ! cmake --build "$out" -j4 >>"$out.log" 2>&1; then
  echo "FAIL: $project does not build against the kelp installed in $prefix:"
  cat "$out.log"
  exit 1
fi
ls "$out"/lib*.so
