#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs each for its share of a bounded time from its committed seed corpus:
#   trelm_fuzz       the module over whole host states        half of the time  fuzz/corpus/
#   csv_reader_fuzz  the CSV reader of trelm import            a quarter         fuzz/csv_corpus/
#   case_file_fuzz   the case-file reader of trelm call        a quarter         fuzz/case_corpus/
#
#   bash scripts/fuzz.sh [SECONDS]        (default 60 in all; TRELM_FUZZ_SECONDS works too)
#
# Fails (exit status not 0) on any finding: a crash, a sanitizer report, a leak, a timeout, or
# a broken invariant (fuzz/invariants.h for the module; each reader's target states its own).
# The input that caused it is kept under build-fuzz/findings/TARGET/; replay it with
#   build-fuzz/bin/TARGET FILE.
# The committed corpora are only read; new inputs go to build-fuzz/corpus/TARGET/.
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
jobs="$(nproc)"
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --build "$build" --target trelm_fuzz csv_reader_fuzz case_file_fuzz -j"$jobs"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# run TARGET SECONDS SEEDS: one target for its share of the time.
run() {
    local target="$1" share="$2" seeds="$3"
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    say "running $target for ${share}s"
    local status=0
    "$build/bin/$target" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/findings/$target/" "$build/corpus/$target" "$seeds" || status=$?
    if [ "$status" -ne 0 ]; then
        say "FINDING in $target (exit status $status); inputs kept in $build/findings/$target/:"
        ls -1 "$build/findings/$target/" >&2 || true
        exit 1
    fi
}

quarter=$((seconds / 4))
if [ "$quarter" -lt 1 ]; then quarter=1; fi
run trelm_fuzz $((seconds - 2 * quarter > 0 ? seconds - 2 * quarter : 1)) fuzz/corpus
run csv_reader_fuzz "$quarter" fuzz/csv_corpus
run case_file_fuzz "$quarter" fuzz/case_corpus
say "no finding in ${seconds}s"
