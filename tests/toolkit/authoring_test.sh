#!/usr/bin/env bash
# Runs docs/authoring.md as a user would: every ```sh block after a "<!-- run -->" line, in
# order, from kelp's source directory, against an install prefix (a fresh one unless PREFIX is
# given); then checks that every line of every "<!-- output -->" block appears in what they printed.
# Usage: authoring_test.sh SOURCE_DIR BUILD_DIR [PREFIX]
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
doc=$source_dir/docs/authoring.md

# The doc's blocks, by kind: "run" blocks into one script, "output" lines into a list.
awk -v script="$work/commands.sh" -v expected="$work/expected.txt" '
  /^<!-- run -->$/ { mode = "run"; next }
  /^<!-- output -->$/ { mode = "output"; next }
  /^```/ { if (inside) { inside = 0; mode = "" } else if (mode != "") { inside = 1 } next }
  inside && mode == "run" { print > script }
  inside && mode == "output" { print > expected }
' "$doc"
[ -s "$work/commands.sh" ] && [ -s "$work/expected.txt" ] || { echo "FAIL: no run or output blocks in $doc"; exit 1; }

export KELP_BUILD=$2 PREFIX=${3:-$work/prefix} WORK=$work/random_guess
cd "$source_dir"
if ! bash -euo pipefail "$work/commands.sh" >"$work/printed.txt" 2>"$work/errors.txt"; then
  echo "FAIL: the documented commands failed:"; cat "$work/printed.txt" "$work/errors.txt"; exit 1
fi
sed -i "s|$WORK|\$WORK|g" "$work/printed.txt"
failed=0
while IFS= read -r line; do
  grep -Fxq -- "$line" "$work/printed.txt" || { echo "FAIL: not printed: $line"; failed=$((failed + 1)); }
done <"$work/expected.txt"
if [ "$failed" -ne 0 ]; then echo "printed:"; cat "$work/printed.txt"; exit 1; fi
echo "$(wc -l <"$work/expected.txt") documented output lines printed"
