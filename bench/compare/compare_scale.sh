#!/usr/bin/env bash
# `kelp compare` of two sweeps of N lines each (default 1,000,000), on one core: wall time and
# peak memory (GNU time's maximum resident set). The lines are a real line of `kelp bench`
# repeated over seed indices, with every 97th run's fuel raised in NEW, so the comparison has
# changes to count and keep. The same files compared by `kelp summarize` (which reads them whole)
# side by side give a reference.
# Usage: compare_scale.sh BUILD_DIR [N] [CORE]
set -euo pipefail
build=$(cd "$1" && pwd)
lines=${2:-1000000}
core=${3:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kelp=$build/bin/kelp

"$kelp" bench "$build/lib/libbrindle.so" --track variable_count=100,clauses_per_thousand_variables=450 \
  --seeds 0..1 --fuel 3000000 --out "$work/one.jsonl" >/dev/null 2>&1
python3 - "$work/one.jsonl" "$lines" "$work/base.jsonl" "$work/new.jsonl" <<'PY'
import json, sys
template = json.loads(open(sys.argv[1]).readline())
count = int(sys.argv[2])
template["sweep"]["seeds"] = f"0..{count}"
template["sweep"]["runs"] = count
with open(sys.argv[3], "w") as base, open(sys.argv[4], "w") as new:
    for i in range(count):
        template["seed_index"] = i
        template["seed"] = i.to_bytes(8, "little").hex() + "0" * 48
        template["fuel_consumed"] = 30000 + (i * 7919) % 50000
        template["runtime_signature"] = (i * 2654435761) % (1 << 64)
        line = json.dumps(template, separators=(",", ":"))
        base.write(line + "\n")
        if i % 97 == 0:
            template["fuel_consumed"] += 1 + i % 13
            line = json.dumps(template, separators=(",", ":"))
        new.write(line + "\n")
PY
echo "two sweeps of $lines lines: $(du -h "$work/base.jsonl" | cut -f1) and $(du -h "$work/new.jsonl" | cut -f1)"
measure() {
  local what=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" taskset -c "$core" "$@" >/dev/null 2>"$work/err" || true
  read -r seconds kilobytes < <(tail -n 1 "$work/time")  # after "Command exited with non-zero status"
  printf '%-44s %8.2f s %8.1f MB\n' "$what" "$seconds" "$(echo "$kilobytes / 1024" | bc -l)"
}
measure "kelp compare BASE NEW" "$kelp" compare "$work/base.jsonl" "$work/new.jsonl"
measure "kelp compare BASE NEW --json" "$kelp" compare "$work/base.jsonl" "$work/new.jsonl" --json
measure "kelp summarize BASE (reference: reads whole)" "$kelp" summarize "$work/base.jsonl" --max-input-bytes 4000000000
