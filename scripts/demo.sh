#!/usr/bin/env bash
# The demo command: installs what is missing, builds the tool and the module (build/), and
# replays the bundled typical case with `trelm call`, printing the effects of that one call.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="$(nproc 2>/dev/null || echo 4)"
cmake -S . -B build >&2
cmake --build build -j "$jobs" --target trelm trelm_module >&2
build/bin/trelm demo --db build/trelm-demo.db
