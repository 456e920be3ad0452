#!/usr/bin/env bash
# The test command: checks the layout of the product code (scripts/check_format.sh), builds
# trelm twice, normally (build/) and under AddressSanitizer with UndefinedBehaviorSanitizer
# (build-asan/), warnings as errors in both, and runs every test of each build. Fails as soon as a build or a test fails, or a sanitizer reports anything.
#
#   bash scripts/test.sh [--no-postgres]
#
# The PostgreSQL tests run against the server that TRELM_PG_URL names; when it names none,
# this script runs itself again beside a server of its own (scripts/with_postgres.sh, which
# installs PostgreSQL when it is missing). With --no-postgres they are skipped instead. The
# last line says which of the two happened.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

postgres=yes
for arg in "$@"; do
  case "$arg" in
    --no-postgres) postgres=no ;;
    *) echo "usage: bash scripts/test.sh [--no-postgres]" >&2; exit 2 ;;
  esac
done

# What only the tests need beside the build's packages: a real browser, in which the report
# test loads the page `trelm report` writes and prints it to PDF; pdftotext to read the printed
# pages; groff and man to render the manual page the build makes; clang-format for the layout.
test_packages=(chromium poppler-utils groff-base man-db clang-format)
bash scripts/setup.sh "${test_packages[@]}"

# The layout first: it takes seconds, and an unformatted file fails the tests as a test would.
bash scripts/check_format.sh

if [ "$postgres" = yes ] && [ -z "${TRELM_PG_URL:-}" ]; then
  exec bash scripts/with_postgres.sh bash scripts/test.sh "$@"
fi
if [ "$postgres" = no ]; then
  # Asked for: the PostgreSQL tests skip (CI=true would make them fail for want of a server).
  unset TRELM_PG_URL CI
fi

jobs="$(nproc 2>/dev/null || echo 4)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
# A sanitizer report ends the program with a failure status, so the test that ran it fails.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:exitcode=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

log="$(mktemp "${TMPDIR:-/tmp}/trelm-test.XXXXXX")"
trap 'rm -f "$log"' EXIT
skipped=0

build_and_test() {
  local dir="$1"
  shift
  echo "== $dir: configure, build, test" >&2
  cmake -S . -B "$dir" -DTRELM_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" | tee "$log"
  # ctest lists every test that skipped itself as "NUMBER - NAME (Skipped)".
  local n
  n=$(grep -c '(Skipped)$' "$log" || true)
  if [ "$postgres" = yes ] && [ "$n" -ne 0 ]; then
    echo "test.sh: $dir: $n tests skipped although a PostgreSQL server was given:" >&2
    grep '(Skipped)$' "$log" >&2
    exit 1
  fi
  skipped=$((skipped + n))
}

build_and_test build
build_and_test build-asan -DTRELM_SANITIZE=ON
if [ "$postgres" = yes ]; then
  echo "test.sh: the normal and the sanitizer build passed every test, the PostgreSQL tests included" >&2
else
  echo "test.sh: the normal and the sanitizer build passed every test that ran; the PostgreSQL tests were skipped (--no-postgres): $skipped tests in the two builds" >&2
fi
