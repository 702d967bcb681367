#!/usr/bin/env bash
# kelp audit admits the metered build and turns the unmetered twin away, naming a function.
# Usage: audit_test.sh KELP BUILD_DIR
set -uo pipefail
kelp=$1 build=$2
"$kelp" audit "$build/libprobsat.so" || { echo "FAIL: kelp audit rejects the metered libprobsat.so"; exit 1; }
output=$("$kelp" audit "$build/libprobsat-unmetered.so" 2>&1)
status=$?
if [ "$status" -ne 1 ] || ! grep -Eq ': returns without committing: .*probsat::' <<<"$output"; then
  echo "FAIL: kelp audit of libprobsat-unmetered.so: exit $status (expected 1 and a probsat function named):"
  echo "$output"
  exit 1
fi
echo "libprobsat-unmetered.so: $(grep -c 'returns without committing' <<<"$output") functions return without committing"
