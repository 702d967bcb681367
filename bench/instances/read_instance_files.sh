#!/usr/bin/env bash
# Reading a large instance file as a sweep does, beside the reader of an earlier commit, the two
# run alternately in each round on one core:
#   bench/instances/read_instance_files.sh REF [ROUNDS]
# The instance is `kelp generate`'s at 1,000,000 variables (4,267,000 clauses), as plain DIMACS,
# gzip'ed and xz'ed. For each file, its clauses read (`read`) and its content hash taken (`hash`):
# seconds and peak RSS of read_instance_bench, medians of the rounds, new against old. The
# baseline is REF's tree with this folder copied in, built in a scratch folder (or OLD_DIR, kept
# for another run); the two builds must give the same clause counts and hashes.
set -euo pipefail
ref=${1:?usage: read_instance_files.sh REF [ROUNDS]}
rounds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
top=$(git -C "$here" rev-parse --show-toplevel)
new=${NEW_BENCH:-$top/build/bin/read_instance_bench}
kelp=${KELP:-$top/build/bin/kelp}
core=${CORE:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
old_dir=${OLD_DIR:-$work/old}
old=$old_dir/build/bin/read_instance_bench
if [ ! -x "$old" ]; then
  mkdir -p "$old_dir"
  git -C "$top" archive "$ref" | tar -x -C "$old_dir"
  rm -rf "$old_dir/bench/instances"
  cp -r "$here" "$old_dir/bench/instances"
  (cd "$old_dir" && cmake --preset default >/dev/null &&
    cmake --build --preset default --target read_instance_bench -- -j"${JOBS:-4}" >/dev/null)
fi

seed=0100000000000000000000000000000000000000000000000000000000000000
"$kelp" generate --seed $seed --track variable_count=1000000,clauses_per_thousand_variables=4267 --format dimacs \
  >"$work/big.cnf"
gzip -c "$work/big.cnf" >"$work/big.cnf.gz"
xz -T1 -c "$work/big.cnf" >"$work/big.cnf.xz"

# shellcheck source=../stats.sh
source "$here/../stats.sh"
mib() { python3 -c 'import sys; print("%.0f" % (float(sys.argv[1]) / 1024))' "$1"; }

printf '%-12s %-5s %8s %8s %6s %9s %9s %6s\n' file what old_s new_s ratio old_MiB new_MiB ratio
for file in big.cnf big.cnf.gz big.cnf.xz; do
  printf '%s: %s bytes\n' "$file" "$(stat -c %s "$work/$file")" >&2
  for what in read hash; do
    declare -A seconds=([old]="" [new]="") peak=([old]="" [new]="") said=()
    for ((r = 0; r < rounds; ++r)); do
      for build in old new; do
        bin=$old
        [ "$build" = new ] && bin=$new
        read -r s t k < <(taskset -c "$core" "$bin" "$what" "$work/$file")
        said[$build]=$s
        seconds[$build]+=" $t"
        peak[$build]+=" $k"
      done
      if [ "${said[old]}" != "${said[new]}" ]; then
        echo "the builds disagree on $file ($what): ${said[old]} against ${said[new]}" >&2
        exit 1
      fi
    done
    # shellcheck disable=SC2086
    os=$(median ${seconds[old]}) ns=$(median ${seconds[new]}) ok=$(median ${peak[old]}) nk=$(median ${peak[new]})
    printf '%-12s %-5s %8.3f %8.3f %6s %9s %9s %6s\n' "$file" "$what" "$os" "$ns" "$(ratio "$ns" "$os")" \
      "$(mib "$ok")" "$(mib "$nk")" "$(ratio "$nk" "$ok")"
  done
done
