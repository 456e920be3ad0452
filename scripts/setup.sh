#!/usr/bin/env bash
# Installs the Debian packages that trelm builds and tests with, and only those missing:
# when everything is there it changes nothing and needs no network.
#
#   bash scripts/setup.sh [PACKAGE...]
#
# Packages named on the command line are installed as well (scripts/test.sh names those only
# the tests need, so that building and the demo stay lean).
set -euo pipefail

packages=(build-essential cmake libgtest-dev libbenchmark-dev libsqlite3-dev libpq-dev
          nlohmann-json3-dev libcli11-dev pkg-config python3 "$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
