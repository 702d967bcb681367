#!/usr/bin/env bash
# probsat beside brindle on the same seeds: `kelp bench` of both plugins on one track with one
# fuel budget (small enough that the clock never cuts a run), then the solve rate and the median
# fuel of the solved runs side by side.
#   bench/probsat/compare_with_brindle.sh BUILD_DIR VARIABLE_COUNT [SEEDS] [FUEL] [JOBS] [KEEP_DIR]
# KEEP_DIR keeps the two sweeps' lines (probsat.jsonl, brindle.jsonl) for other tools.
set -euo pipefail
build=$1
n=$2
seeds=${3:-200}
fuel=${4:-5000000000}
jobs=${5:-6}
track="variable_count=$n,clauses_per_thousand_variables=4200"
if [ -n "${6:-}" ]; then
  out=$6
  mkdir -p "$out"
else
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
for plugin in probsat brindle; do
  "$build/bin/kelp" bench "$build/lib/lib$plugin.so" --track "$track" --seeds "0..$seeds" --fuel "$fuel" \
    --jobs "$jobs" --out "$out/$plugin.jsonl" > /dev/null 2>&1
done
echo "track $track, seeds 0..$seeds, fuel budget $fuel"
python3 - "$out" <<'PY'
import json, statistics, sys
rows = {}
for plugin in ("probsat", "brindle"):
    with open(f"{sys.argv[1]}/{plugin}.jsonl") as lines:
        rows[plugin] = [json.loads(line) for line in lines]
print(f"{'plugin':8} {'solved':>9} {'rate':>7} {'median fuel to solve':>21} {'other outcomes':>16}")
for plugin, runs in rows.items():
    solved = [r["fuel_consumed"] for r in runs if r["outcome"] == "solved"]
    other = {}
    for r in runs:
        if r["outcome"] != "solved":
            other[r["outcome"]] = other.get(r["outcome"], 0) + 1
    median = f"{statistics.median(solved):.0f}" if solved else "-"
    rest = ", ".join(f"{k} {v}" for k, v in sorted(other.items())) or "-"
    print(f"{plugin:8} {len(solved):>5}/{len(runs):<3} {100 * len(solved) / len(runs):>6.1f}% {median:>21} {rest:>16}")
PY
