#!/usr/bin/env bash
# Builds the libFuzzer target trelm_fuzz with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for a bounded time from the committed seed corpus.
#
#   bash scripts/fuzz.sh [SECONDS]        (default 60; TRELM_FUZZ_SECONDS works too)
#
# Fails (exit status not 0) on any finding: a crash, a sanitizer report, a leak, a timeout, or
# a broken invariant of the module (fuzz/invariants.h). The input that caused it is kept under
# build-fuzz/findings/; replay it with  build-fuzz/bin/trelm_fuzz FILE.
# The committed corpus fuzz/corpus/ is only read; new inputs go to build-fuzz/corpus/.
# Installs clang and its runtime libraries with apt-get when they are missing.
set -euo pipefail

cd "$(dirname "$0")/.."
seconds="${1:-${TRELM_FUZZ_SECONDS:-60}}"
build=build-fuzz

say() { echo "fuzz: $*" >&2; }
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

fuzzer_runtime_present() {
    command -v clang++ >/dev/null 2>&1 || return 1
    local lib
    lib=$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null || true)
    [ -f "$lib" ] || ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1
}

if ! fuzzer_runtime_present; then
    say "installing clang and libclang-rt-14-dev with apt-get"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-14-dev >/dev/null
fi
if [ -f scripts/setup.sh ]; then
    bash scripts/setup.sh # the project's own build packages (cmake, SQLite, ...)
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DTRELM_BUILD_FUZZ=ON -DTRELM_SANITIZE=ON -DTRELM_WERROR=ON \
    -DTRELM_BUILD_TESTS=OFF -DTRELM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target trelm_fuzz -j"$(nproc)"

mkdir -p "$build/corpus" "$build/findings"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

say "running trelm_fuzz for ${seconds}s"
status=0
"$build/bin/trelm_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/" "$build/corpus" fuzz/corpus || status=$?
if [ "$status" -ne 0 ]; then
    say "FINDING (exit status $status); inputs kept in $build/findings/:"
    ls -1 "$build/findings/" >&2 || true
    exit 1
fi
say "no finding in ${seconds}s"
