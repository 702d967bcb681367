#!/usr/bin/env bash
# probsat beside brindle on the same seeds: `kelp bench` of both plugins on one track with one
# fuel budget (small enough that the clock never cuts a run), a `kelp report` page of the two
# sweeps, and their figures side by side as `kelp summarize` computes them.
#   bench/probsat/compare_with_brindle.sh BUILD_DIR VARIABLE_COUNT [SEEDS] [FUEL] [JOBS] [OUT_DIR]
# OUT_DIR (default: a new temporary directory) receives probsat.jsonl, brindle.jsonl and
# report.html. probsat is the plugin the tests build against the installed kelp
# (BUILD_DIR/probsat); it is built first if it is not there.
set -euo pipefail
build=$(cd "$1" && pwd)
n=$2
seeds=${3:-200}
fuel=${4:-5000000000}
jobs=${5:-6}
out=${6:-$(mktemp -d)}
mkdir -p "$out"
kelp=$build/bin/kelp
track="variable_count=$n,clauses_per_thousand_variables=4200"
if [ ! -f "$build/probsat/libprobsat.so" ]; then
  ctest --test-dir "$build" -R '^probsat_build$' >"$out/probsat_build.log" 2>&1 ||
    { echo "building probsat failed:"; cat "$out/probsat_build.log"; exit 1; }
fi
declare -A plugins=([probsat]=$build/probsat/libprobsat.so [brindle]=$build/lib/libbrindle.so)
for name in probsat brindle; do
  "$kelp" bench "${plugins[$name]}" --track "$track" --seeds "0..$seeds" --fuel "$fuel" --jobs "$jobs" \
    --out "$out/$name.jsonl" >/dev/null 2>"$out/$name.log" || { echo "kelp bench of $name failed:"; cat "$out/$name.log"; exit 1; }
done
"$kelp" report "$out/probsat.jsonl" "$out/brindle.jsonl" --label probsat --label brindle --time-limit 5 -o "$out/report.html"
echo "track $track, seeds 0..$seeds, fuel budget $fuel; report: $out/report.html"
for name in probsat brindle; do "$kelp" summarize --json --time-limit 5 "$out/$name.jsonl" >"$out/$name.summary.json"; done
python3 - "$out" <<'PY'
import json, sys
print(f"{'plugin':8} {'solved':>9} {'rate':>7} {'median fuel to solve':>21} {'PAR-2 (s)':>10} {'fuel PAR-2':>14}")
for name in ("probsat", "brindle"):
    with open(f"{sys.argv[1]}/{name}.summary.json") as file:
        s = json.load(file)
    solved = s["outcomes"].get("solved")
    median = f"{solved['fuel']['median']:.0f}" if solved else "-"
    runs = f"{solved['runs'] if solved else 0}/{s['runs']}"
    print(f"{name:8} {runs:>9} {100 * s['solve_rate']:>6.1f}% {median:>21} {s['par2_seconds']:>10.3f} {s['par2_fuel']:>14.0f}")
PY
