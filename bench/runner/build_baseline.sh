#!/usr/bin/env bash
# Builds `kelp` from an earlier commit in a scratch folder, for runner_scale_bench --baseline:
#   bench/runner/build_baseline.sh REF DIR    (then DIR/build/bin/kelp)
set -euo pipefail
ref=${1:?usage: build_baseline.sh REF DIR}
dir=${2:?usage: build_baseline.sh REF DIR}
mkdir -p "$dir"
# From the top of the tree: in a subfolder git archive would take only that folder.
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
git -C "$top" archive "$ref" | tar -x -C "$dir"
cd "$dir"
cmake --preset default >/dev/null
cmake --build --preset default --target kelp -- -j"${JOBS:-4}"
echo "$dir/build/bin/kelp"
