#!/usr/bin/env bash
# Configuring kelp with GCC stops at configure, with the line that names what is needed.
# Usage: toolchain_test.sh SOURCE_DIR
set -uo pipefail
command -v g++ >/dev/null || { echo "FAIL: g++ is missing (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
output=$(cmake -S "$1" -B "$work" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc 2>&1)
status=$?
if [ "$status" -eq 0 ]; then echo "FAIL: configuring with GCC succeeded"; exit 1; fi
if ! grep -Eq "^kelp: the C\+\+ compiler must be clang 14 \(.*\), found GNU [0-9.]+; re-run: cmake --preset default$" <<<"$output"; then
  echo "FAIL: no toolchain line in:"; echo "$output"; exit 1
fi
if [ -e "$work/build.ninja" ]; then echo "FAIL: build files were generated"; exit 1; fi
echo "configure stopped with the toolchain line"
