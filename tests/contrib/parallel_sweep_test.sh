#!/usr/bin/env bash
# docs/cli.md's GNU Parallel example, run here with the installed toolkit: three shards at once,
# merged, equal the unsharded sweep, and summarize prints what the doc shows.
source "$(dirname "$0")/lib.sh"
command -v parallel > /dev/null || fail "GNU Parallel is missing (Debian package parallel): run scripts/install-deps.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
doc_sweep_setup "$work"
run_doc_block '### With GNU Parallel' 1 || fail "docs/cli.md's GNU Parallel block failed"
[ "$(ls shard-*.jsonl | wc -l)" = 3 ] || fail "expected three shard files, got: $(ls)"
same_sweep "GNU Parallel" sweep.jsonl whole.jsonl
check_doc_console '### With GNU Parallel' 1
echo "parallel sweep: 1 passed, 0 failed"
