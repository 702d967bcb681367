#!/usr/bin/env bash
# The profiling twin of a fixed-step build makes the same search as the metered one: on the same
# instance both end the same way and charge the same fuel (a profile charges what the metered
# build does). A twin built without the fixed limits would run the product's rounds instead.
# Usage: fixed_step_twins_test.sh KELP METERED PROFILE [METERED PROFILE ...]
set -euo pipefail
kelp=$1
shift
seed=0000000000000000000000000000000000000000000000000000000000000000
track=variable_count=100,clauses_per_thousand_variables=4267
field() { python3 -c "import json, sys; d = json.load(sys.stdin); print(d['outcome'], d['fuel_consumed'])"; }
failed=0
while [ $# -ge 2 ]; do
  metered=$("$kelp" run "$1" --seed $seed --track $track --json | field) || true
  profiled=$("$kelp" profile "$2" --seed $seed --track $track --json | field)
  if [ "$metered" != "$profiled" ]; then
    echo "FAIL: $(basename "$1") gave '$metered' (outcome, fuel), its profiling twin '$profiled'"
    failed=1
  fi
  shift 2
done
[ $failed -eq 0 ] && echo "every profiling twin charged what its metered build did"
exit $failed
