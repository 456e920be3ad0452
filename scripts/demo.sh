#!/usr/bin/env bash
# The demo command: installs what is missing, builds the tool and the module (build/), makes a
# sample payroll database (build/trelm-demo.db) and settles a period over it with `trelm demo`,
# printing the run's summary and writing the period's report (build/trelm-demo.html).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="$(nproc 2>/dev/null || echo 4)"
cmake -S . -B build >&2
cmake --build build -j "$jobs" --target trelm trelm_module >&2
build/bin/trelm demo --db build/trelm-demo.db
