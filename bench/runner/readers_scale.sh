#!/usr/bin/env bash
# `summarize` and `report` of one sweep of a million lines, on one core, beside a `kelp` built
# from an earlier commit (bench/runner/build_baseline.sh REF DIR builds one), the two run
# alternately in each round:
#   bench/runner/readers_scale.sh OLD_KELP PLUGIN [ROUNDS]
# The lines are a real sweep's (PLUGIN on 2000 seeds of a track of 100 variables) made into
# LINES (default 1,000,000) by make_sweep_lines.py. Prints each build's seconds and peak
# resident memory (from /usr/bin/time -v), medians of the rounds, and new against old as ratios.
# An old build that bounds its input files gets --max-input-bytes above the file's size. With
# SAME_OUTPUT=1 (an old build that writes the same summary and page) the two builds' outputs must
# be the same bytes. With OPEN_PAGE=1 the new build's page is then opened in headless Chromium by
# bench/report/report_open_bench.js (puppeteer-core from the report browser test's npm install).
set -euo pipefail
old=${1:?usage: readers_scale.sh OLD_KELP PLUGIN [ROUNDS]}
plugin=${2:?usage: readers_scale.sh OLD_KELP PLUGIN [ROUNDS]}
rounds=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
new=${NEW_KELP:-$here/../../build/bin/kelp}
lines=${LINES:-1000000}
core=${CORE:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../stats.sh
source "$here/../stats.sh"
# "SECONDS PEAK_MB" of a command pinned to one core, its output to $work/out.
measure() {
  /usr/bin/time -v -o "$work/time" taskset -c "$core" "$@" >"$work/out" 2>"$work/err" || true
  python3 - "$work/time" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
clock = re.search(r"Elapsed \(wall clock\) time.*: (.*)", text).group(1).split(":")
seconds = sum(float(part) * 60 ** k for k, part in enumerate(reversed(clock)))
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
print("%.2f %.1f" % (seconds, peak / 1024))
PY
}

"$new" bench "$plugin" --track variable_count=100,clauses_per_thousand_variables=450 --seeds 0..2000 \
  --out "$work/template.jsonl" >/dev/null 2>&1
python3 "$here/make_sweep_lines.py" "$work/template.jsonl" "$lines" "$work/lines.jsonl"
bytes=$(stat -c %s "$work/lines.jsonl")
bound=()
"$old" summarize --help 2>/dev/null | grep -q -- --max-input-bytes && bound=(--max-input-bytes $((bytes * 2)))
echo "$lines lines, $bytes bytes; one core ($core); $rounds round(s), old and new alternately"
for command in summarize report; do
  declare -A seconds=() megabytes=()
  for ((r = 0; r < rounds; ++r)); do
    for build in old new; do
      kelp=$new
      extra=()
      if [ "$build" = old ]; then
        kelp=$old
        extra=("${bound[@]}")
      fi
      args=("$work/lines.jsonl")
      [ "$command" = report ] && args+=(-o "$work/$build.html")
      read -r s mb < <(measure "$kelp" "$command" "${extra[@]}" "${args[@]}")
      [ -s "$work/out" ] || [ -s "$work/$build.html" ] || { echo "FAIL: $build $command wrote nothing: $(head -c 300 "$work/err")"; exit 1; }
      [ "$command" = summarize ] && cp "$work/out" "$work/$build.txt"
      seconds[$build]+=" $s"
      megabytes[$build]+=" $mb"
    done
  done
  if [ "${SAME_OUTPUT:-0}" = 1 ]; then
    produced=txt
    [ "$command" = report ] && produced=html
    cmp -s "$work/old.$produced" "$work/new.$produced" || { echo "FAIL: the two builds' $command outputs differ"; exit 1; }
  fi
  ot=$(median ${seconds[old]}) nt=$(median ${seconds[new]})
  om=$(median ${megabytes[old]}) nm=$(median ${megabytes[new]})
  page=""
  [ "$command" = report ] && page=" (page: old $(stat -c %s "$work/old.html") bytes, new $(stat -c %s "$work/new.html") bytes)"
  echo "$command: old ${ot} s, ${om} MB; new ${nt} s, ${nm} MB: $(ratio "$ot" "$nt") times as fast," \
    "$(ratio "$nm" "$om") times the memory$page"
done
if [ "${OPEN_PAGE:-0}" = 1 ]; then
  modules=$(dirname "$new")/../tests/host/report/node/node_modules
  [ -d "$modules/puppeteer-core" ] || { echo "no puppeteer-core in $modules: run ctest -R report_browser first" >&2; exit 1; }
  NODE_PATH=$modules node "$here/../report/report_open_bench.js" "${KELP_CHROMIUM:-$(command -v chromium)}" "$work/new.html"
fi
