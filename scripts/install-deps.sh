#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need and a fresh machine may lack.
set -euo pipefail
packages=(clang-14 clang-format-14 clang-tidy-14 llvm-14-dev llvm-14-tools libclang-rt-14-dev cmake ninja-build
          googletest libgtest-dev libbenchmark-dev zlib1g-dev liblzma-dev libssl-dev nlohmann-json3-dev libsimdjson-dev libcli11-dev minisat picosat cadical
          python3 python3-jsonschema g++ libjs-chart.js chromium libseccomp-dev pkg-config)
missing=()
# The sweep tests beyond one machine: a one-node Slurm cluster with munge, and GNU Parallel.
packages+=(slurm-wlm munge parallel)
# The report's per-instance table, and its browser test, which drives Chromium with puppeteer-core
# from npm (a Node.js that brings its own npm needs no Debian npm).
packages+=(libjs-jquery libjs-jquery-datatables nodejs)
command -v npm > /dev/null || packages+=(npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}" >&2
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
