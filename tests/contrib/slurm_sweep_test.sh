#!/usr/bin/env bash
# A sweep through kelp-slurm-sweep on a real one-node Slurm cluster, with the commands of
# docs/cli.md: three shards and their merge equal the unsharded sweep; a merge that finds a shard
# missing fails and names it, and the shard resubmitted alone completes the sweep again.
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
echo "slurm sweep: 2 passed, 0 failed"
