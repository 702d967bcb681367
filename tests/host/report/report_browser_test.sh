#!/usr/bin/env bash
# The report page driven in Debian's headless Chromium through the DevTools protocol
# (puppeteer-core from npm, installed by `npm ci` from this folder's lock file into the build
# folder): sorting, filtering, picking the scatter's sweeps, the log switch and the CSV download,
# each checked against figures computed here from the sweeps' lines.
set -euo pipefail
: "${KELP_SOURCE_DIR:?run through ctest (KELP_SOURCE_DIR is not set)}"
: "${KELP_BINARY_DIR:?run through ctest (KELP_BINARY_DIR is not set)}"
fail() { echo "FAIL: $*" >&2; exit 1; }
here=$KELP_SOURCE_DIR/tests/host/report
kelp=$KELP_BINARY_DIR/bin/kelp
command -v node > /dev/null || fail "node is missing (Debian package nodejs): run scripts/install-deps.sh"
command -v npm > /dev/null || fail "npm is missing (Debian package npm): run scripts/install-deps.sh"
chromium=${KELP_CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] || fail "chromium is missing (Debian package chromium): run scripts/install-deps.sh"

# puppeteer-core as the lock file pins it, installed again only when the lock file changed.
modules=$KELP_BINARY_DIR/tests/host/report/node
mkdir -p "$modules"
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || [ ! -d "$modules/node_modules/puppeteer-core" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error) > "$modules/npm.log" 2>&1 ||
    fail "npm ci of puppeteer-core failed: $(tail -n 5 "$modules/npm.log")"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/set"
# Half of the files easy, half that no run solves, so that the virtual best solver misses some.
for k in 1 2 3 4 5 6 7 8; do
  track=variable_count=30,clauses_per_thousand_variables=450
  [ $k -le 6 ] || track=variable_count=200,clauses_per_thousand_variables=4260
  "$kelp" generate --seed "0$k$(printf '0%.0s' {1..62})" --track "$track" --format dimacs > "$work/set/$k.cnf"
done
# Two plugins on every file and seed; the third sweep runs once per file, on half of them.
"$kelp" bench "$KELP_PLUGIN_PATH" --instances "$work/set" --seeds 0..6 --fuel 1000000 --out "$work/brindle.jsonl" > /dev/null 2>&1
"$kelp" bench "$KELP_FEW_STEPS_PLUGIN_PATH" --instances "$work/set" --seeds 0..6 --fuel 1000000 \
  --out "$work/few.jsonl" > /dev/null 2>&1
"$kelp" bench "$KELP_PLUGIN_PATH" --instances "$work"/set/[1-4].cnf --fuel 1000000 --out "$work/once.jsonl" > /dev/null 2>&1
"$kelp" report "$work/brindle.jsonl" "$work/few.jsonl" "$work/once.jsonl" --label brindle --label "few steps" \
  --label "once <each>" --title "Browser test" -o "$work/report.html"
NODE_PATH=$modules/node_modules node "$here/report_browser_test.js" "$chromium" "$work"
