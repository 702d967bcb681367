#!/usr/bin/env bash
# probsat's search against the published probSAT, flip for flip: flips to solve on the same
# satisfiable instances, the same cb 2.06 and eps 0.9, no restarts. Per instance the median
# over the seeds of each; then the geometric mean over instances of the ratio of the medians
# (probsat / probSAT) and a two-sided sign test over instances, with the flip rates of both in
# the same run.
#   bench/probsat/compare_flips.sh BUILD_DIR [INSTANCES] [SEEDS] [MAX_FLIPS] [JOBS] [OUT_DIR] [N] [D]
# Defaults: 40 instances, seeds 1..10, 200,000,000 flips per run, 6 jobs, a new temporary
# OUT_DIR, n = 5000, d = 4200 clauses per thousand variables.
#
# Instances are `kelp generate` of instance seeds 1, 2, ... with repeated literals and
# tautologies removed (WalkSAT-family solvers refuse them; probsat drops them itself), kept
# if YalSAT (seed 1000000, 10^9 flips) finds them satisfiable, a run apart from the measured
# ones. A run that reaches MAX_FLIPS counts as needing more. OUT_DIR keeps every run's result
# (runs/SOLVER/INSTANCE_SEED) and reuses whatever is there: delete runs/probsat after changing
# the search to measure it again against the same probSAT runs. PROBSAT_FLIPS_TO_SOLVE names
# another build of the driver (say, a copy of the one before a change) to use instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
instances=${2:-40}
seeds=${3:-10}
max_flips=${4:-200000000}
jobs=${5:-6}
out=${6:-$(mktemp -d)}
n=${7:-5000}
d=${8:-4200}
mkdir -p "$out/instances" "$out/runs/probsat" "$out/runs/probSAT"
out=$(cd "$out" && pwd)
(( max_flips <= 2147483647 )) || { echo "MAX_FLIPS must fit probSAT's int" >&2; exit 2; }

[ -x "$out/peers/probSAT" ] && [ -x "$out/peers/yalsat" ] || "$here/../peers/build_peers.sh" "$out/peers"
cmake --build "$build" --target probsat_flips_to_solve kelp >"$out/build.log" 2>&1 ||
  { echo "building probsat_flips_to_solve failed:"; cat "$out/build.log"; exit 1; }
export KELP="$build/bin/kelp" DRIVER=${PROBSAT_FLIPS_TO_SOLVE:-$build/bin/probsat_flips_to_solve} OUT=$out N=$n D=$d MAX_FLIPS=$max_flips

# Instance I: its cleaned CNF, and whether it is known satisfiable (a file "sat" or "unknown").
candidate() {
  local i=$1 cnf=$OUT/instances/$1.cnf
  [ -f "$OUT/instances/$i.status" ] && return 0
  "$KELP" generate --seed "$(printf '%064x' "$i")" --format dimacs \
    --track "variable_count=$N,clauses_per_thousand_variables=$D" | python3 -c '
import sys
clauses, n = [], 0
for line in sys.stdin:
    words = line.split()
    if not words or words[0] in ("c", "%"):
        continue
    if words[0] == "p":
        n = int(words[2])
        continue
    literals = list(dict.fromkeys(int(w) for w in words[:-1]))  # one clause a line, ended by 0
    if not any(-l in literals for l in literals):
        clauses.append(literals)
print(f"p cnf {n} {len(clauses)}")
for c in clauses:
    print(" ".join(map(str, c)), 0)
' >"$cnf"
  local status=0
  "$OUT/peers/yalsat" "$cnf" 1000000 1000000000 >/dev/null 2>&1 || status=$?
  if [ "$status" -eq 10 ]; then echo sat >"$OUT/instances/$i.status"; else echo unknown >"$OUT/instances/$i.status"; fi
}

# One run: "FLIPS SECONDS" into runs/SOLVER/I_SEED, FLIPS "-" when it stopped at MAX_FLIPS.
run() {
  local solver=$1 i=$2 seed=$3 result=$OUT/runs/$1/$2_$3
  [ -f "$result" ] && return 0
  if [ "$solver" = probsat ]; then
    "$DRIVER" "$MAX_FLIPS" "$OUT/instances/$i.cnf" "$seed" | awk '{print $2, $3}' >"$result.tmp"
  else
    local text
    text=$("$OUT/peers/probSAT" --cb 2.06 --eps 0.9 --runs 1 --maxflips "$MAX_FLIPS" "$OUT/instances/$i.cnf" "$seed" || true)
    awk '/^c numFlips/ {f = $4} /^c CPU Time/ {t = $5} /^s SATISFIABLE/ {s = 1}
         END {print (s ? f : "-"), t}' <<<"$text" >"$result.tmp"
  fi
  mv "$result.tmp" "$result"
}
export -f candidate run

# Candidates in batches until enough are known satisfiable; the first INSTANCES of them count.
next=1
while :; do
  known=$(grep -l '^sat$' "$out"/instances/*.status 2>/dev/null | wc -l || true)
  (( known >= instances )) && break
  seq "$next" $((next + jobs - 1)) | xargs -P "$jobs" -I{} bash -c 'candidate {}'
  next=$((next + jobs))
done
chosen=$(for f in "$out"/instances/*.status; do
  grep -q '^sat$' "$f" && basename "$f" .status; done | sort -n | head -n "$instances")
echo "$chosen" >"$out/chosen"

# Both solvers' runs interleaved, so that both see the same machine load.
for i in $chosen; do for s in $(seq 1 "$seeds"); do echo "probSAT $i $s"; echo "probsat $i $s"; done; done |
  xargs -P "$jobs" -L1 bash -c 'run "$@"' _

python3 - "$out" "$seeds" "$max_flips" "$n" "$d" <<'PY'
import math, statistics, sys
out, seeds, cap, n, d = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
chosen = open(f"{out}/chosen").read().split()
INF = float("inf")

def runs(solver, i):
    result = []
    for s in range(1, seeds + 1):
        flips, seconds = open(f"{out}/runs/{solver}/{i}_{s}").read().split()
        result.append((INF if flips == "-" else int(flips), float(seconds)))
    return result

def rate(solver):  # flips per second over every run, the capped ones included
    flips = sum(cap if f == INF else f for i in chosen for f, _ in runs(solver, i))
    return flips / sum(t for i in chosen for _, t in runs(solver, i))

ratios, fewer, more, censored, unsolved = [], 0, 0, 0, {"probsat": 0, "probSAT": 0}
print(f"{'instance':>8} {'probsat median':>15} {'probSAT median':>15} {'ratio':>7}")
for i in chosen:
    medians = {}
    for solver in ("probsat", "probSAT"):
        flips = [f for f, _ in runs(solver, i)]
        unsolved[solver] += sum(f == INF for f in flips)
        medians[solver] = statistics.median(flips)
    a, b = medians["probsat"], medians["probSAT"]
    fewer += a < b
    more += a > b
    if a == INF or b == INF:
        censored += 1
        print(f"{i:>8} {a:>15} {b:>15} {'-':>7}")
        continue
    ratios.append(a / b)
    print(f"{i:>8} {a:>15.0f} {b:>15.0f} {a / b:>7.3f}")

def sign_test(k, m):  # two-sided, exact binomial with p = 1/2
    if m == 0:
        return 1.0
    tail = sum(math.comb(m, j) for j in range(0, min(k, m - k) + 1)) / 2 ** m
    return min(1.0, 2 * tail)

geomean = math.exp(sum(map(math.log, ratios)) / len(ratios)) if ratios else float("nan")
print(f"\nn = {n}, d = {d}: {len(chosen)} instances x {seeds} seeds, at most {cap} flips a run")
print(f"runs stopped at the cap: probsat {unsolved['probsat']}, probSAT {unsolved['probSAT']}; "
      f"instances whose median was capped: {censored} (left out of the mean, kept in the sign test)")
print(f"geometric mean of median ratios (probsat / probSAT): {geomean:.3f} over {len(ratios)} instances")
print(f"probsat needs fewer on {fewer}, more on {more} (ties {len(chosen) - fewer - more}); "
      f"sign test p = {sign_test(fewer, fewer + more):.3f}")
print(f"flips per second: probsat {rate('probsat') / 1e6:.2f} M, probSAT {rate('probSAT') / 1e6:.2f} M, "
      f"ratio {rate('probsat') / rate('probSAT'):.2f}")
PY
