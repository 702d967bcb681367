#!/usr/bin/env bash
# A sweep through kelp-slurm-sweep on a real one-node Slurm cluster, with the commands of
# docs/cli.md: three shards and their merge equal the unsharded sweep; a merge that finds a shard
# missing fails and names it, and the shard resubmitted alone completes the sweep again; a sweep
# of 20 CNF files on 10 seeds each runs as an array too.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/slurm_cluster.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
slurm_cluster_start "$work"
doc_sweep_setup "$work"
heading='### On a Slurm cluster'

# submit BLOCK: runs a block of the doc's commands and prints the merge job's id (its last line).
submit() {
  local output
  output=$(run_doc_block "$heading" "$1") || fail "docs/cli.md's block $1 under '$heading' failed"
  [[ ${output##*$'\n'} =~ ^[0-9]+$ ]] || fail "expected the merge job's id last, got: $output"
  echo "${output##*$'\n'}"
}

expect_merged() {
  slurm_job_wait "$1" 120
  [ "$job_state" = COMPLETED ] || { cat sweep/logs/* >&2; fail "$2: the merge job ended $job_state (logs above)"; }
  same_sweep "$2" sweep/sweep.jsonl whole.jsonl
  check_doc_console "$heading" 1
}

job=$(submit 1)
expect_merged "$job" "three shards on Slurm"

rm sweep/shard-1.jsonl
job=$(sbatch --parsable sweep/merge.sbatch)
slurm_job_wait "$job" 60
[ "$job_state" = FAILED ] || fail "a merge with shard 1 missing ended $job_state, not FAILED"
grep -q "merge: missing shard(s) 1 in $PWD/sweep; resubmit them with: sbatch --array=1 $PWD/sweep/shards.sbatch" \
  sweep/logs/kelp-sweep-merge-"$job".log || fail "the failed merge's log does not name shard 1: $(cat sweep/logs/kelp-sweep-merge-"$job".log)"

job=$(submit 2)
expect_merged "$job" "shard 1 resubmitted alone"
mkdir files
for k in $(seq 10 29); do
  kelp generate --seed "$k$(printf '0%.0s' {1..62})" --track variable_count=50,clauses_per_thousand_variables=450 \
    --format dimacs > "files/$k.cnf"
done
options=(--instances files --seeds 0..10 --fuel 3000000)
kelp-slurm-sweep --shards 4 --jobs 2 --dir files-sweep -- "$prefix/lib/libbrindle.so" "${options[@]}" > /dev/null
job=$(sbatch --parsable files-sweep/shards.sbatch)
job=$(sbatch --parsable --dependency=afterany:"$job" files-sweep/merge.sbatch)
slurm_job_wait "$job" 120
[ "$job_state" = COMPLETED ] || { cat files-sweep/logs/* >&2; fail "files on seeds: the merge job ended $job_state (logs above)"; }
[ "$(wc -l < files-sweep/sweep.jsonl)" = 200 ] || fail "files on seeds: $(wc -l < files-sweep/sweep.jsonl) lines, not 200"
kelp bench "$prefix/lib/libbrindle.so" "${options[@]}" --out files-whole.jsonl > /dev/null 2>&1
same_sweep "20 files on 10 seeds on Slurm" files-sweep/sweep.jsonl files-whole.jsonl
echo "slurm sweep: 3 passed, 0 failed"
