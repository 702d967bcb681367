#!/usr/bin/env bash
# How long a `kelp report` page over many runs takes to open in headless Chromium: from the
# start of its loading until its script has drawn every plot and filled the per-instance table.
# Two pages, each of two sweeps of synthetic lines: 1000 files on 100 seeds (100,000 runs a sweep,
# 1000 table rows), and 100,000 generated instances run once (100,000 table rows).
#   bench/report/report_open_bench.sh BUILD_DIR
# puppeteer-core comes from the report browser test's npm install (run that test once first).
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
modules=$build/tests/host/report/node/node_modules
[ -d "$modules/puppeteer-core" ] || { echo "no puppeteer-core in $modules: run ctest -R report_browser first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import json, random, sys
work = sys.argv[1]
def write(name, plugin, runs, seeded, skill):
    rng = random.Random(name)
    with open(f"{work}/{name}.jsonl", "w") as out:
        for place in range(runs):
            if seeded:
                head = {"instance_index": place // 100, "instance": f"set/{place // 100:04d}.cnf", "seed_index": place % 100}
                sweep = {"plugin": plugin, "plugin_sha256": "0" * 64, "track": "", "seeds": "0..100", "instances": runs // 100,
                         "instances_sha256": "1" * 64, "runs": runs, "fuel": "3000000", "hyperparameters_sha256": None,
                         "timeout_seconds": None}
            else:
                head = {"seed_index": place, "track": "variable_count=100,clauses_per_thousand_variables=450"}
                sweep = {"plugin": plugin, "plugin_sha256": "0" * 64, "track": head["track"], "seeds": f"0..{runs}", "runs": runs,
                         "fuel": "3000000", "hyperparameters_sha256": None, "timeout_seconds": None}
            solved = rng.random() < skill
            fuel = int(rng.lognormvariate(11, 1)) if solved else 3000000
            line = dict(head, outcome="solved" if solved else "out_of_fuel", seed=f"{place:064x}", variable_count=100,
                        clause_count=45, fuel_budget=3000000, fuel_consumed=fuel if solved else None,
                        elapsed_seconds=fuel * 1e-8, wall_seconds=fuel * 1e-8 + 1e-4, sweep=sweep)
            out.write(json.dumps(line, separators=(",", ":")) + "\n")
for seeded, tag in ((True, "files"), (False, "seeds")):
    write(f"{tag}-a", "a.so", 100000, seeded, 0.6)
    write(f"{tag}-b", "b.so", 100000, seeded, 0.4)
PY
for tag in files seeds; do
  start=$(date +%s.%N)
  "$build/bin/kelp" report "$work/$tag-a.jsonl" "$work/$tag-b.jsonl" -o "$work/$tag.html" > /dev/null
  end=$(date +%s.%N)
  echo "$tag: kelp report $(echo "$end - $start" | bc) s, page $(stat -c %s "$work/$tag.html") bytes"
done
NODE_PATH=$modules node "$here/report_open_bench.js" "${KELP_CHROMIUM:-$(command -v chromium)}" "$work/files.html" "$work/seeds.html"
