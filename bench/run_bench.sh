#!/usr/bin/env bash
# The payroll-run benchmark: trelm run against its two floor programs on the same demo data,
# and its peak memory; then TRELM's own cost per call (Google Benchmark).
#
#   bench/run_bench.sh [BUILD_DIR] [LOANS]     (defaults: build, 1000000)
#
# Workload: LOANS demo loans, 30% of them index-linked on two origins (UVR, DTF) with 20 years
# of monthly index rows, tracing off, period 2024-06. The demo runs the period once (that run
# also gives the floors the lines and updates to repeat); then each program works on its own
# copy of that database, in one transaction:
#   trelm run    the run itself
#   floor-full   the same database work without any calculation: the same loan rows read, the
#                same MNDC statements run and index rows read, the same updates and inserts
#   floor-min    floor-full without the MNDC statements
# Prints loans per second of each, the two ratios, and the run's peak resident memory.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
loans="${2:-1000000}"
bin="$build/bin"
period=2024-06
work="$(mktemp -d "${TMPDIR:-/tmp}/trelm-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

for program in "$bin/trelm" "$bin/trelm_floor_run" "$bin/libtrelm.so"; do
    [[ -e "$program" ]] || { echo "run_bench.sh: $program is missing; build with -DTRELM_BUILD_BENCH=ON first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "run_bench.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

echo "Making the demo database: $loans loans, period $period ..."
start=$(date +%s.%N)
"$bin/trelm" demo --loans "$loans" --db "$work/demo.db" --period "$period" --json > "$work/demo.json"
echo "  made and run once in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"

cp "$work/demo.db" "$work/run.db"
/usr/bin/time -v "$bin/trelm" run --db "$work/run.db" --period "$period" --json > "$work/run.json" 2> "$work/run.time"
run_seconds=$(sed -nE 's/^  "seconds": ([0-9.eE+-]+),?$/\1/p' "$work/run.json")
run_rate=$(awk -v n="$loans" -v s="$run_seconds" 'BEGIN {printf "%.0f", n / s}')
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/run.time")
rm -f "$work/run.db"

cp "$work/demo.db" "$work/full.db"
full_line=$("$bin/trelm_floor_run" --db "$work/full.db" --period "$period" --mode full)
rm -f "$work/full.db"
cp "$work/demo.db" "$work/min.db"
min_line=$("$bin/trelm_floor_run" --db "$work/min.db" --period "$period" --mode min)
rm -f "$work/min.db"
full_rate=$(echo "$full_line" | sed -E 's/.*: ([0-9]+) loans\/s.*/\1/')
min_rate=$(echo "$min_line" | sed -E 's/.*: ([0-9]+) loans\/s.*/\1/')

echo
echo "Loans per second ($loans loans, one transaction each):"
printf '  %-12s %10s loans/s  (%s s)\n' "trelm run" "$run_rate" "$run_seconds"
echo "  $full_line"
echo "  $min_line"
echo
awk -v run="$run_rate" -v full="$full_rate" -v low="$min_rate" 'BEGIN {
    printf "  trelm run vs floor-full: %.2f times as fast   (target: above 1)\n", run / full
    printf "  trelm run cost vs floor-min: %.2f times   (target: at most 1.4)\n", low / run
}'
echo "  peak resident memory of trelm run: $((peak_kb / 1024)) MB   (target: under 100 MB)"

if [[ -x "$bin/trelm_call_bench" ]]; then
    echo
    echo "TRELM per call, in-memory reference host, tracing off:"
    "$bin/trelm_call_bench" --benchmark_min_time=0.5
fi
