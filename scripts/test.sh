#!/usr/bin/env bash
# The test command: builds trelm twice, normally (build/) and under AddressSanitizer with
# UndefinedBehaviorSanitizer (build-asan/), warnings as errors in both, and runs every test
# of each build. Fails as soon as a build or a test fails, or a sanitizer reports anything.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh

jobs="$(nproc 2>/dev/null || echo 4)"
# A sanitizer report ends the program with a failure status, so the test that ran it fails.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:exitcode=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

build_and_test() {
  local dir="$1"
  shift
  echo "== $dir: configure, build, test" >&2
  cmake -S . -B "$dir" -DTRELM_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

build_and_test build
build_and_test build-asan -DTRELM_SANITIZE=ON
echo "test.sh: the normal and the sanitizer build passed every test" >&2
