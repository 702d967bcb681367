# Shared by the sweep tests: failing with one clear line, the installed toolkit that the docs'
# examples use, and the docs' own commands.
set -euo pipefail

: "${KELP_SOURCE_DIR:?run through ctest (KELP_SOURCE_DIR is not set)}"
: "${KELP_BINARY_DIR:?run through ctest (KELP_BINARY_DIR is not set)}"
cli_doc=$KELP_SOURCE_DIR/docs/cli.md

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The toolkit as `cmake --install` lays it out, kelp and libbrindle.so included.
install_toolkit() {
  cmake --install "$KELP_BINARY_DIR" --prefix "$1" > /dev/null
}

# doc_sweep_setup WORK: the toolkit installed under WORK/prefix and first on PATH, the working
# directory WORK/sweeps, and there the doc's unsharded sweep (whole.jsonl) that the shards must equal.
doc_sweep_setup() {
  local output
  prefix=$1/prefix
  install_toolkit "$prefix"
  export PATH=$prefix/bin:$PATH
  mkdir "$1/sweeps"
  cd "$1/sweeps"
  output=$(run_doc_block '## Spreading a sweep over many machines' 1 2>&1) ||
    fail "the unsharded sweep of docs/cli.md failed: $output"
}

# doc_block HEADING N [LANGUAGE]: the Nth fenced block (```sh by default) of the doc section
# whose heading line is HEADING, with the doc's prefix /opt/kelp replaced by $prefix.
doc_block() {
  local text
  text=$(awk -v heading="$1" -v n="$2" -v fence="\`\`\`${3:-sh}" '
    $0 == heading { inside = 1; next }
    inside && !open && /^#/ { exit }
    inside && !open && $0 == fence { open = 1; count++; next }
    open && $0 == "```" { open = 0; if (count == n) exit; next }
    open && count == n { print }
  ' "$cli_doc")
  [ -n "$text" ] || fail "docs/cli.md: no block $2 under '$1'"
  printf '%s\n' "${text//\/opt\/kelp/$prefix}"
}

# run_doc_block HEADING N: runs that sh block of the doc, stopping at its first failing command.
run_doc_block() {
  local block
  block=$(doc_block "$1" "$2") || return 1
  bash -euo pipefail -c "$block"
}

# check_doc_console HEADING N: runs each "$ command" of that console block of the doc and
# compares what it prints with the lines the doc shows under it.
check_doc_console() {
  local block command="" expected="" line
  block=$(doc_block "$1" "$2" console) || exit 1
  while IFS= read -r line; do
    if [[ $line == '$ '* ]]; then
      [ -z "$command" ] || check_console "$command" "$expected"
      command=${line#'$ '} expected=""
    else
      expected+=$line$'\n'
    fi
  done <<< "$block"
  [ -z "$command" ] || check_console "$command" "$expected"
}

check_console() {
  local actual
  actual=$(bash -c "$1")$'\n'
  [ "$actual" = "$2" ] || fail "docs/cli.md shows for '$1':"$'\n'"$2"'but it prints:'$'\n'"$actual"
}

# The lines of a sweep without the fields that differ from run to run: timings and usage.
without_timing() {
  sed -E 's/"elapsed_seconds":[^,]*,"wall_seconds":[^,]*,"cpu_seconds":[^,]*,"peak_memory_bytes":[^,]*,//' "$1"
}

same_sweep() {
  local what=$1 actual=$2 expected=$3
  [ -s "$actual" ] || fail "$what: no merged lines in $actual"
  diff <(without_timing "$expected") <(without_timing "$actual") > /dev/null ||
    fail "$what: $actual differs from the unsharded sweep $expected (timing fields aside):"$'\n'"$(diff <(without_timing "$expected") <(without_timing "$actual") | head -n 6)"
}
