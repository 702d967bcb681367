#!/usr/bin/env bash
# Builds the two published peer solvers kept beside the project (../shared/peers) into OUTDIR, for
# benchmarks that measure kelp's solvers against them in the same run: OUTDIR/yalsat and
# OUTDIR/probSAT. They are references only: built in OUTDIR, never linked into the project.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
out=$(mkdir -p "$1" && cd "$1" && pwd)
peers=${KELP_PEERS:-$(cd "$(dirname "$0")/../../.." && pwd)/shared/peers}
[ -f "$peers/yalsat.tar.gz" ] && [ -f "$peers/probsat.tar.gz" ] \
  || { echo "$0: no peer sources in $peers (set KELP_PEERS)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$peers/yalsat.tar.gz" -C "$work"
tar -xzf "$peers/probsat.tar.gz" -C "$work"
(cd "$work/yalsat" && ./configure.sh -O >/dev/null && make >/dev/null 2>&1) \
  || { echo "$0: YalSAT did not build" >&2; exit 1; }
cc -O3 -funroll-loops "$work/probsat/probSAT.c" -lm -o "$out/probSAT" 2>/dev/null \
  || { echo "$0: probSAT did not build" >&2; exit 1; }
cp "$work/yalsat/yalsat" "$out/yalsat"
