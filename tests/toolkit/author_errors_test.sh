#!/usr/bin/env bash
# The author-error table: each mistake of tests/toolkit/author_errors_plugin.cpp, and the line
# of `kelp run` or `kelp audit` (or `kelp profile` on the profiling build) that must name the
# author's file and line, or the fix.
# Usage: author_errors_test.sh KELP PLUGIN PROFILE_PLUGIN SOURCE_DIR
set -uo pipefail
kelp=$1 plugin=$2 profile=$3
source=tests/toolkit/author_errors_plugin.cpp
line_of() { grep -n "// fault: $1\$" "$4/$source" | cut -d: -f1; }
site() { echo "$source:$(line_of "$1" "" "" "$4")"; }
run=(run "$plugin" --seed 0200000000000000000000000000000000000000000000000000000000000000
  --track variable_count=10,clauses_per_thousand_variables=2000 --hyperparameters)
failures=0
# command (run | profile | audit) | hyperparameters | a line the output must hold (extended regex)
cases=(
  "run|{\"fault\": \"at\"}|^           stderr: internal failure at $(site at "" "" "$4"):[0-9]+: vector::_M_range_check"
  "run|{\"fault\": \"throw\"}|^           stderr: internal failure at $(site throw "" "" "$4"):[0-9]+: an exception escaped solve_challenge: no assignment worth reporting; abandon a call with kelp::raise"
  "run|{\"max_decision\": 3}|^outcome    error: hyperparameter \"max_decision\" is unknown \(author_errors takes fault, max_decisions\)$"
  "run|{\"max_decisions\": \"ten\"}|^outcome    error: hyperparameter \"max_decisions\" must be a whole number from 0 to 18446744073709551615$"
  "run|{\"fault\": \"walk\"}|^outcome    error: hyperparameter \"fault\" must be one of \"none\", \"at\", \"throw\", \"leak\", \"new\", \"malloc\"$"
  "audit||: imports operator new\(unsigned long\), which allocates outside the host allocator: use kelp::Vec, kelp::Allocator<T> for standard containers, or kelp::allocate and kelp::release$"
  "audit||: imports malloc, which allocates outside the host allocator: use kelp::allocate and kelp::release, or kelp::Vec$"
  "profile|{\"fault\": \"leak\"}|leaked 64 B allocated at $(site leak "" "" "$4"):[0-9]+ in solve_challenge; leaked 1 blocks \(64 B\)"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r command text line <<<"$entry"
  case $command in
    run) output=$("$kelp" "${run[@]}" "$text" 2>&1) ;;
    profile) output=$("$kelp" run "$profile" "${run[@]:2}" "$text" 2>&1) ;;
    audit) output=$("$kelp" audit "$plugin" 2>&1) ;;
  esac
  if ! grep -Eq -- "$line" <<<"$output"; then
    echo "FAIL: kelp $command $text: expected a line matching: $line"
    echo "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done
echo "$(( ${#cases[@]} - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
