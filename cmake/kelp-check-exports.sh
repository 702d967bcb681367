#!/bin/sh
# Fails the build of a plugin that exports no entry_point or no help (a function compiled with
# hidden visibility is dropped by the version script), and removes it: such a library would
# build and then never load. Usage: kelp-check-exports.sh NM LIBRARY
nm=$1
library=$2
exports=$("$nm" -D --defined-only "$library" | awk '{print $NF}') || exit 1
for symbol in entry_point help; do
  if ! printf '%s\n' "$exports" | grep -qx "$symbol"; then
    rm -f "$library"
    echo "kelp: $library does not export $symbol: define it with KELP_PLUGIN() (kelp/plugin.h), or include kelp/plugin_abi.h, whose declaration exports it"
    exit 1
  fi
done
