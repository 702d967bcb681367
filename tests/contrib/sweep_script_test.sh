#!/usr/bin/env bash
# kelp-slurm-sweep and the scripts it writes, run without Slurm (the array task id set by hand):
# bad input refused before anything is written, options reaching kelp exactly, and the merge
# refusing every set of shards that is not one whole sweep.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

generator=$KELP_SOURCE_DIR/contrib/slurm/kelp-slurm-sweep
kelp=$KELP_BINARY_DIR/bin/kelp
plugin=$KELP_BINARY_DIR/lib/libbrindle.so
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
track=variable_count=20,clauses_per_thousand_variables=450
passed=0

# A kelp that writes its arguments (NUL-separated) and working directory to $work/argv.
stub=$work/stub/kelp
mkdir -p "$work/stub"
cat > "$stub" <<'EOF'
#!/usr/bin/env bash
[ "$1 $2" = "report --help" ] && exit 1
[ "$1 $2" = "bench --help" ] && { echo "${STUB_HELP:-}"; exit 0; }
{ pwd; printf '%s\0' "$@"; } > "$(dirname "$0")/../argv"
EOF
chmod +x "$stub"

"$generator" --help > stdout && grep -q '^  --resume ' stdout && grep -q '^Exit status: 0, or 2' stdout ||
  fail "--help does not show the options and exit status: $(cat stdout)"

# Bad input: exit 2, one line that says what is wrong, and no directory made.
bad_cases=(
  "--shards 0|--shards '0': expected a whole number"
  "--shards x3|--shards 'x3': expected a whole number"
  "--jobs 0|--jobs '0': expected a whole number"
  "--dir-none|--dir DIR is required"
  "--no-bench|no bench options"
  "--bench --shard 1/2|'--shard' is set by kelp-slurm-sweep"
  "--bench --out=x.jsonl|'--out=x.jsonl' is set by kelp-slurm-sweep"
  "--bench --jobs 4|'--jobs' is set by kelp-slurm-sweep"
  "--bench --resume|'--resume' is set by kelp-slurm-sweep"
  "--no-seeds|the bench options need --seeds A..B"
  "--dir a%b|use only letters, digits"
  "--dir a b|use only letters, digits"
  "--name x'y|--name 'x'y': use only letters, digits"
  "--bench --fuel lots|kelp bench refuses these options: kelp: error: invalid --fuel 'lots'"
  "--bench --no-such-option|kelp bench refuses these options: kelp: error: kelp bench: unknown option '--no-such-option'"
  "--kelp /nonexistent/kelp|--kelp '/nonexistent/kelp': not an executable file"
  "--frobnicate|unexpected '--frobnicate'"
)
for case in "${bad_cases[@]}"; do
  arguments=${case%%|*} expected=${case#*|}
  options=(--shards 3) bench=("$plugin" --track "$track" --seeds 0..10) dir=(--dir out)
  case $arguments in
    --dir-none) dir=() ;;
    --no-bench) bench=() ;;
    --no-seeds) bench=("$plugin" --track "$track") ;;
    --bench*) read -r -a extra <<< "${arguments#--bench }"; bench+=("${extra[@]}") ;;
    "--dir a b") dir=(--dir "a b") ;;
    --dir*) dir=(--dir "${arguments#--dir }") ;;
    *) read -r -a extra <<< "$arguments"; options+=("${extra[@]}") ;;
  esac
  rc=0
  "$generator" --kelp "$kelp" "${options[@]}" "${dir[@]}" -- "${bench[@]}" > stdout 2> stderr || rc=$?
  [ $rc = 2 ] || fail "'$arguments': exit status $rc, expected 2 ($(cat stderr))"
  [ "$(wc -l < stderr)" = 1 ] && grep -q '^kelp-slurm-sweep: error: ' stderr && grep -qF -- "$expected" stderr ||
    fail "'$arguments': expected one line with '$expected', got: $(cat stderr)"
  [ ! -e out ] && [ ! -e "a b" ] && [ ! -e a%b ] || fail "'$arguments': refused, but wrote a directory"
done
passed=$((passed + 1))

# Any text reaches kelp as it was given, from the directory the generator ran in; the shard and
# the job count come from the task.
mkdir "$work/from here" && cd "$work/from here"
hyperparameters=$'{"note": "it\'s $HOME `id` \\" * ; | & \\n", "tab": "\t"}\nsecond line'
bench=("../plugin dir/lib.so" --track "$track" --seeds=0..30 --hyperparameters "$hyperparameters" --fuel 7)
"$generator" --kelp "$stub" --shards 3 --jobs 5 --dir ../quoted -- "${bench[@]}" > /dev/null
(cd / && SLURM_ARRAY_TASK_ID=2 SLURM_CPUS_PER_TASK=4 bash "$work/quoted/shards.sbatch")
mapfile -d '' -t argv < <(tail -n +2 "$work/argv")
expected=(bench "${bench[@]}" --jobs 4 --shard 2/3 --out "$work/quoted/shard-2.jsonl")
[ "$(head -n 1 "$work/argv")" = "$work/from here" ] || fail "the shard ran in $(head -n 1 "$work/argv"), not in $work/from here"
[ "${argv[*]@Q}" = "${expected[*]@Q}" ] || fail "the shard ran kelp with"$'\n'"${argv[*]@Q}"$'\n'"expected"$'\n'"${expected[*]@Q}"
grep -qx '#SBATCH --array=0-2' ../quoted/shards.sbatch && grep -qx '#SBATCH --cpus-per-task=5' ../quoted/shards.sbatch ||
  fail "shards.sbatch lacks the array or CPU request: $(grep '^#SBATCH' ../quoted/shards.sbatch)"
for task in "" 3 x; do
  rc=0
  SLURM_ARRAY_TASK_ID=$task bash ../quoted/shards.sbatch 2> stderr || rc=$?
  [ $rc = 2 ] && grep -q 'expected an array task id from 0 to 2' stderr || fail "task id '$task': exit $rc, $(cat stderr)"
done
STUB_HELP="  --resume  continue" "$generator" --kelp "$stub" --shards 3 --dir ../resumed --resume -- "${bench[@]}" > /dev/null
SLURM_ARRAY_TASK_ID=0 bash ../resumed/shards.sbatch
[ "$(tr '\0' '\n' < "$work/argv" | tail -n 1)" = --resume ] || fail "--resume did not reach kelp bench"
rc=0
"$generator" --kelp "$stub" --shards 3 --dir ../unresumable --resume -- "${bench[@]}" > /dev/null 2> stderr || rc=$?
[ $rc = 2 ] && grep -qF -- "--resume: $stub bench has no --resume" stderr && [ ! -e ../unresumable ] ||
  fail "--resume with a kelp bench that lacks it: exit $rc, $(cat stderr)"
cd "$work"
passed=$((passed + 1))

# sweep DIR SEEDS: the three shards of a sweep made by the shard script, as Slurm would run it.
sweep() {
  "$generator" --kelp "$kelp" --shards 3 --dir "$1" -- "$plugin" --track "$track" --seeds "$2" --fuel 300000 > /dev/null
  for task in 0 1 2; do SLURM_ARRAY_TASK_ID=$task bash "$1/shards.sbatch" > /dev/null 2>&1; done
}

# A range that starts off a multiple of the shard count, and one whose indices exceed 2^53.
for case in good:5..17 big:18446744073709551605..18446744073709551615; do
  dir=${case%%:*} seeds=${case#*:}
  sweep "$work/$dir" "$seeds"
  "$kelp" bench "$plugin" --track "$track" --seeds "$seeds" --fuel 300000 --out whole.jsonl > /dev/null 2>&1
  bash "$dir/merge.sbatch" > merge.out 2>&1 || fail "merging the shards of $seeds failed: $(cat merge.out)"
  same_sweep "merge of $seeds" "$dir/sweep.jsonl" whole.jsonl
  [ "$(head -n 1 "$dir/summary.txt")" = "$("$kelp" summarize whole.jsonl | head -n 1)" ] ||
    fail "summary.txt of $seeds does not count the unsharded sweep's outcomes: $(cat "$dir/summary.txt")"
done
# Instance files, once each and on seeds: the shards' merge is the unsharded sweep.
mkdir files
for k in 1 2 3 4; do
  "$kelp" generate --seed "0$k$(printf '0%.0s' {1..62})" --track "$track" --format dimacs > "files/$k.cnf"
done
for seeds in "" "--seeds 2..6"; do
  # shellcheck disable=SC2086 # $seeds is zero or two words
  "$generator" --kelp "$kelp" --shards 3 --dir "$work/files-out" -- "$plugin" --instances files $seeds --fuel 300000 > /dev/null ||
    fail "kelp-slurm-sweep refused an --instances sweep ${seeds:-without --seeds}"
  for task in 0 1 2; do SLURM_ARRAY_TASK_ID=$task bash files-out/shards.sbatch > /dev/null 2>&1; done
  # shellcheck disable=SC2086
  "$kelp" bench "$plugin" --instances files $seeds --fuel 300000 --out whole.jsonl > /dev/null 2>&1
  bash files-out/merge.sbatch > merge.out 2>&1 || fail "merging the shards of files ${seeds:-once each} failed: $(cat merge.out)"
  same_sweep "merge of files ${seeds:-once each}" files-out/sweep.jsonl whole.jsonl
  rm -r files-out
done
passed=$((passed + 1))

# Every way the shards can fail to be one sweep: exit 1, the fault named, nothing merged.
break_cases=(
  "rm shard-1.jsonl|missing shard(s) 1 in DIR; resubmit them with: sbatch --array=1 DIR/shards.sbatch"
  "rm shard-0.jsonl shard-2.jsonl|missing shard(s) 0,2"
  "cp shard-1.jsonl shard-01.jsonl|DIR/shard-01.jsonl is not one of shard-0..2.jsonl"
  "cp shard-1.jsonl shard-3.jsonl|DIR/shard-3.jsonl is not one of shard-0..2.jsonl"
  "sed -i 2p shard-0.jsonl|1 instance(s) run more than once (seed index 9 (2 runs))"
  "sed -i 2d shard-2.jsonl|1 of the sweep's 12 runs are missing (seed indices 8)"
  "sed -i '\$d' shard-1.jsonl|1 of the sweep's 12 runs are missing (seed indices 16)"
  "sed -n 1p shard-1.jsonl >> shard-0.jsonl|1 instance(s) run more than once (seed index 7 (2 runs))"
  "echo '{\"outcome\":\"solved\"}' >> shard-2.jsonl|1 line(s) do not name their sweep"
  ": > shard-0.jsonl|4 of the sweep's 12 runs are missing (seed indices 6, 9, 12, 15)"
)
for case in "${break_cases[@]}"; do
  change=${case%%|*} expected=${case#*|}
  rm -rf broken && cp -r good broken
  sed -i "s|$work/good|$work/broken|g" broken/merge.sbatch
  rm broken/sweep.jsonl broken/summary.txt
  (cd broken && eval "$change")
  rc=0
  bash broken/merge.sbatch > merge.out 2>&1 || rc=$?
  [ $rc = 1 ] && grep -qF -- "${expected//DIR/$work/broken}" merge.out && grep -qx "merge: nothing merged" merge.out ||
    fail "'$change': exit $rc, expected 1 and '$expected' in: $(cat merge.out)"
  [ ! -e broken/sweep.jsonl ] && [ ! -e broken/summary.txt ] || fail "'$change': merged all the same"
done
passed=$((passed + 1))

# Where kelp has `report`, the merge writes the page too, and a report that fails fails the merge
# (after the lines and the summary). The stand-in kelp passes everything else to the real one.
reporting=$work/reporting/kelp
mkdir -p "$work/reporting"
cat > "$reporting" <<EOF
#!/usr/bin/env bash
[ "\$1" = report ] || exec "$kelp" "\$@"
[ "\$2" = --help ] && exit 0
printf '%s\n' "\$@" > "$work/report-arguments"
[ -z "\${REPORT_FAILS:-}" ] || { echo "kelp: error: no charting library" >&2; exit 1; }
EOF
chmod +x "$reporting"
"$generator" --kelp "$reporting" --shards 3 --dir reported -- "$plugin" --track "$track" --seeds 5..17 --fuel 300000 > /dev/null
cp good/shard-*.jsonl reported/
bash reported/merge.sbatch > merge.out 2>&1 || fail "the merge with kelp report failed: $(cat merge.out)"
[ "$(cat report-arguments)" = "report"$'\n'"$work/reported/sweep.jsonl"$'\n'"-o"$'\n'"$work/reported/report.html" ] ||
  fail "the merge ran kelp report with: $(cat report-arguments)"
rc=0
REPORT_FAILS=1 bash reported/merge.sbatch > merge.out 2>&1 || rc=$?
[ $rc = 1 ] && grep -qF "merge: kelp report failed (see above); $work/reported/sweep.jsonl and $work/reported/summary.txt are complete" merge.out ||
  fail "a failing kelp report: exit $rc, $(cat merge.out)"
passed=$((passed + 1))

# Writing the scripts again: the same sweep is fine, another one over its shards is refused.
"$generator" --kelp "$kelp" --shards 3 --dir good -- "$plugin" --track "$track" --seeds 5..17 --fuel 300000 > /dev/null ||
  fail "writing the same sweep's scripts again was refused"
rc=0
"$generator" --kelp "$kelp" --shards 3 --dir good -- "$plugin" --track "$track" --seeds 5..18 --fuel 300000 2> stderr > /dev/null || rc=$?
[ $rc = 2 ] && grep -q 'holds shards of a sweep with other options' stderr || fail "another sweep over good/'s shards: exit $rc, $(cat stderr)"
grep -q -- '--seeds 5..17' good/shards.sbatch || fail "the refused generator changed good/shards.sbatch"
passed=$((passed + 1))

# The cluster test on a machine without the daemons (Debian keeps them in /usr/sbin) fails and
# names them rather than passing.
rc=0
PATH=/usr/bin:/bin bash "$here/slurm_sweep_test.sh" > stdout 2> stderr || rc=$?
[ $rc = 1 ] && grep -q 'FAIL: cannot start a Slurm cluster, missing: munged (Debian package munge); .*slurmd (Debian package slurmd)' stderr ||
  fail "the Slurm test without the daemons: exit $rc, $(cat stderr)"
passed=$((passed + 1))

echo "sweep script: $passed passed, 0 failed"
