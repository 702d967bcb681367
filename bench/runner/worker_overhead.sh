#!/usr/bin/env bash
# Per-run cost of the workers' isolation and measurement against a `kelp` built from an earlier
# commit (bench/runner/build_baseline.sh REF DIR makes one), the two run alternately in each round:
#   bench/runner/worker_overhead.sh OLD_KELP PLUGIN [ROUNDS]
# Seconds of a RUNS-run `kelp bench --jobs 1` (default 1000) on a track of 100 variables (the call
# is tens of microseconds: what is measured is the runner and its workers), pinned to one core,
# with the reused worker and with --fresh-worker-per-run; each ratio is new against old, medians
# of the rounds. The lines' usage_measured_by of each build is shown.
set -euo pipefail
old=${1:?usage: worker_overhead.sh OLD_KELP PLUGIN [ROUNDS]}
plugin=${2:?usage: worker_overhead.sh OLD_KELP PLUGIN [ROUNDS]}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
new=${NEW_KELP:-$here/../../build/bin/kelp}
track=variable_count=100,clauses_per_thousand_variables=450
runs=${RUNS:-1000}
core=${CORE:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../stats.sh
source "$here/../stats.sh"
seconds_of() {
  local start end
  start=$(date +%s.%N)
  taskset -c "$core" "$@" >"$work/out" 2>/dev/null
  end=$(date +%s.%N)
  python3 -c 'import sys; print(float(sys.argv[2]) - float(sys.argv[1]))' "$start" "$end"
}

declare -A by
for mode in reused fresh; do
  flags=()
  [ "$mode" = fresh ] && flags=(--fresh-worker-per-run)
  declare -A times=([old]="" [new]="")
  for ((r = 0; r < rounds; ++r)); do
    for build in old new; do
      kelp=$old
      [ "$build" = new ] && kelp=$new
      times[$build]+=" $(seconds_of "$kelp" bench "$plugin" --track "$track" --seeds 0..$runs --jobs 1 "${flags[@]}")"
      by[$build]=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["usage_measured_by"])' "$work/out")
    done
  done
  o=$(median ${times[old]})
  n=$(median ${times[new]})
  echo "$mode worker, $runs runs: old ${o} s (${by[old]}), new ${n} s (${by[new]}): $(ratio $n $o) times the time;" \
    "$(python3 -c 'import sys; print("%.1f" % ((float(sys.argv[2]) - float(sys.argv[1])) / float(sys.argv[3]) * 1e6))' "$o" "$n" "$runs") us a run more"
done
