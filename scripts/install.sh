#!/usr/bin/env bash
# Installs the build in BUILD into PREFIX (`make install`). A prefix that does not exist yet is
# filled beside it and moved into place once complete, so a failed install leaves none behind.
# Usage: install.sh BUILD PREFIX
set -euo pipefail
build=$1
prefix=$2
if [ -e "$prefix" ]; then
  cmake --install "$build" --prefix "$prefix" >/dev/null
else
  parent=$(dirname "$prefix")
  mkdir -p "$parent"
  staging=$(mktemp -d "$parent/.kelp-install.XXXXXX")
  trap 'rm -rf "$staging"' EXIT
  if ! cmake --install "$build" --prefix "$staging" >/dev/null; then
    echo "kelp: the install into $prefix failed; nothing was left there" >&2
    exit 1
  fi
  chmod 755 "$staging"
  mv -T "$staging" "$prefix"
  trap - EXIT
fi
echo "installed kelp in $prefix"
