#!/usr/bin/env bash
# `make install`'s installer: a complete install into a prefix it creates (with the examples an
# author starts from), and a failed one, which leaves no prefix behind.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
install=$1/scripts/install.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$install" "$2" "$work/new/prefix" >/dev/null || fail "installing $2 into a new prefix"
for file in bin/kelp lib/libbrindle.so include/kelp/plugin.h share/kelp/examples/random_guess/CMakeLists.txt; do
  [ -e "$work/new/prefix/$file" ] || fail "the install holds no $file"
done
output=$("$install" "$work/not-a-build" "$work/failed" 2>&1) && fail "installing a folder that is no build succeeded"
grep -q '^kelp: the install into .*/failed failed; nothing was left there$' <<<"$output" || fail "no line saying so: $output"
[ -e "$work/failed" ] && fail "the failed install left $work/failed behind"
[ -z "$(ls -A "$work" | grep -v '^new$')" ] || fail "the failed install left files beside the prefix: $(ls -A "$work")"
echo "$failures failed"
[ "$failures" -eq 0 ]
