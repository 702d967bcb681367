#!/usr/bin/env bash
# A sweep compared with twenty reruns of itself (and with itself): every comparison, gated on
# answers, fuel, signature and memory at tolerance 0, must exit 0. Prints how many did.
# Usage: reruns.sh BUILD_DIR [RERUNS] [PLUGIN]
set -euo pipefail
build=$(cd "$1" && pwd)
reruns=${2:-20}
plugin=${3:-$build/lib/libbrindle.so}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kelp=$build/bin/kelp
sweep=(bench "$plugin" --track variable_count=100,clauses_per_thousand_variables=450 --seeds 0..200 --fuel 3000000)
"$kelp" "${sweep[@]}" --out "$work/base.jsonl" >/dev/null 2>&1
gate=(--fail-on answers,fuel,signature,memory --tolerance 0)
passed=0
"$kelp" compare "$work/base.jsonl" "$work/base.jsonl" "${gate[@]}" >/dev/null && passed=$((passed + 1))
for k in $(seq 1 "$reruns"); do
  "$kelp" "${sweep[@]}" --out "$work/rerun.jsonl" >/dev/null 2>&1
  if "$kelp" compare "$work/base.jsonl" "$work/rerun.jsonl" "${gate[@]}" >"$work/out.txt"; then
    passed=$((passed + 1))
  else
    echo "rerun $k differs:"; cat "$work/out.txt"
  fi
done
echo "$passed of $((reruns + 1)) comparisons (itself and $reruns reruns) exit 0"
[ "$passed" -eq $((reruns + 1)) ]
