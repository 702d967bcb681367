#!/usr/bin/env bash
# A sweep's throughput and its readers, beside a `kelp` built from an earlier commit
# (bench/runner/build_baseline.sh REF DIR makes one), the two run alternately in each round:
#   bench/runner/sweep_throughput.sh OLD_KELP PLUGIN [ROUNDS]
# Runs per second of `kelp bench` at --jobs 1 and 8 on a track of 100 variables (the call is
# tens of microseconds: what is measured is the runner), then `summarize` and `report` of one
# 1,000,000-line sweep (made from the plugin's real lines by make_sweep_lines.py), on one core,
# with their time and peak memory. Every ratio is new against old, medians of the rounds; the
# outputs of the two builds must be the same bytes (a sweep's lines but for their timings and usage).
# The machine may be shared: each --jobs runs on its own CPUs, CPUS_1 for --jobs 1 (the runner
# and one worker) and CPUS_8 for --jobs 8 (the runner and eight workers), and the load before
# and after is printed. READERS=0 leaves out summarize and report.
set -euo pipefail
old=${1:?usage: sweep_throughput.sh OLD_KELP PLUGIN [ROUNDS]}
plugin=${2:?usage: sweep_throughput.sh OLD_KELP PLUGIN [ROUNDS]}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
new=${NEW_KELP:-$here/../../build/bin/kelp}
track=variable_count=100,clauses_per_thousand_variables=450
runs=${RUNS:-100000}
lines=${LINES:-1000000}
core=${CORE:-1}
cpus_1=${CPUS_1:-0-1}
cpus_8=${CPUS_8:-0-8}
readers=${READERS:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../stats.sh
source "$here/../stats.sh"
# Seconds and peak kilobytes of a command, its output to $work/out.
measure() { /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/out" 2>/dev/null || true; cat "$work/time"; }

# A sweep's lines without the fields that time it, in their order.
untimed() {
  python3 -c '
import json, sys
for line in open(sys.argv[1]):
    run = json.loads(line)
    for key in ("elapsed_seconds", "wall_seconds", "cpu_seconds", "peak_memory_bytes", "usage_measured_by"):
        run.pop(key, None)
    print(json.dumps(run))' "$1"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); --jobs 1 on CPUs $cpus_1, --jobs 8 on CPUs $cpus_8"
declare -A seconds
# The builds alternate within each round, and so do the two --jobs.
for build in old new; do for jobs in 1 8; do seconds[$build$jobs]=""; done; done
for ((r = 0; r < rounds; ++r)); do
  for jobs in 1 8; do
    cpus=$cpus_1
    [ "$jobs" = 8 ] && cpus=$cpus_8
    for build in old new; do
      kelp=$old
      [ "$build" = new ] && kelp=$new
      rm -f "$work/$build.jsonl"
      read -r s _ < <(measure taskset -c "$cpus" "$kelp" bench "$plugin" --track "$track" --seeds 0..$runs --jobs $jobs \
        --out "$work/$build.jsonl")
      seconds[$build$jobs]+=" $s"
    done
    cmp -s <(untimed "$work/old.jsonl") <(untimed "$work/new.jsonl") || { echo "FAIL: the sweeps' lines differ"; exit 1; }
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
for build in old new; do for jobs in 1 8; do echo "$build --jobs $jobs seconds:${seconds[$build$jobs]}"; done; done
for jobs in 1 8; do
  o=$(median ${seconds[old$jobs]})
  n=$(median ${seconds[new$jobs]})
  echo "bench --jobs $jobs, $runs runs: old $(ratio $runs $o) runs/s, new $(ratio $runs $n) runs/s: $(ratio $o $n) times as fast"
done
echo "bench --jobs 8 against --jobs 1: old $(ratio $(median ${seconds[old1]}) $(median ${seconds[old8]})) times," \
  "new $(ratio $(median ${seconds[new1]}) $(median ${seconds[new8]})) times"

[ "$readers" = 0 ] && exit 0
"$new" bench "$plugin" --track "$track" --seeds 0..2000 --out "$work/template.jsonl" >/dev/null 2>&1
python3 "$here/make_sweep_lines.py" "$work/template.jsonl" "$lines" "$work/lines.jsonl"
bytes=$(stat -c %s "$work/lines.jsonl")
for command in summarize report; do
  declare -A time memory
  for build in old new; do time[$build]=""; memory[$build]=""; done
  for ((r = 0; r < rounds; ++r)); do
    for build in old new; do
      kelp=$new
      bound=()
      if [ "$build" = old ]; then kelp=$old; bound=(--max-input-bytes $((bytes * 2))); fi
      args=("$work/lines.jsonl")
      [ "$command" = report ] && args+=(-o "$work/$build.html")
      read -r s kb < <(measure taskset -c "$core" "$kelp" "$command" "${bound[@]}" "${args[@]}")
      time[$build]+=" $s"
      memory[$build]+=" $kb"
      [ "$command" = summarize ] && cp "$work/out" "$work/$build.txt"
    done
  done
  if [ "$command" = summarize ]; then
    cmp -s "$work/old.txt" "$work/new.txt" || { echo "FAIL: the summaries differ"; exit 1; }
  else
    cmp -s "$work/old.html" "$work/new.html" || { echo "FAIL: the reports differ"; exit 1; }
  fi
  ot=$(median ${time[old]}) nt=$(median ${time[new]})
  om=$(median ${memory[old]}) nm=$(median ${memory[new]})
  echo "$command of $lines lines ($bytes bytes), one core: old ${ot} s, ${om} KB; new ${nt} s, ${nm} KB:" \
    "$(ratio $ot $nt) times as fast, $(ratio $nm $om) times the memory"
done
