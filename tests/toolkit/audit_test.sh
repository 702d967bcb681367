#!/usr/bin/env bash
# kelp audit on real plugins and on files that are none: exit status and the finding lines.
# Usage: audit_test.sh KELP METERED UNMETERED LEAKY TEXT_FILE
set -uo pipefail
kelp=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
strip -o "$work/stripped.so" "$2"
# plugin | expected exit status | a line the output must hold (extended regex)
cases=(
  "$2|0|: clean: exports and imports as the ABI requires; all [0-9]+ functions with a return commit$"
  "$3|1|: returns without committing: kelp::make_error\(char const\*\)$"
  "$4|1|: imports malloc, which allocates outside the host allocator: use kelp::allocate and kelp::release, or kelp::Vec$"
  "$4|1|: exports extra_export, which is not part of the plugin ABI$"
  "$4|1|: does not export __fuel_remaining$"
  "$4|1|: has no __commit_tls: it is not a metered plugin$"
  "$work/stripped.so|1|: has no symbol table, so its commits cannot be audited \(build it unstripped\)$"
  "$5|2|^kelp: error: .* is not a plugin: "
  "$5.missing|2|^kelp: error: .*missing is not a plugin: No such file or directory$"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r plugin expected line <<<"$entry"
  output=$("$kelp" audit "$plugin" 2>&1)
  status=$?
  if [ "$status" -ne "$expected" ] || ! grep -Eq -- "$line" <<<"$output"; then
    echo "FAIL: kelp audit $plugin: exit $status (expected $expected), expected a line matching: $line"
    echo "$output" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
done
echo "$(( ${#cases[@]} - failures )) passed, $failures failed"
[ "$failures" -eq 0 ]
