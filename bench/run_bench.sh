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
#
# PostgreSQL beside SQLite: when TRELM_PG_URL names a server (for instance under
# `bash scripts/with_postgres.sh bash bench/run_bench.sh`), the same three programs run on the
# server too, each against the floors on the server, with TRELM_BENCH_PG_LOANS loans (default:
# LOANS, at most 200000, since every statement is a round trip to the server). Each program
# works on its own copy of the demo database (CREATE DATABASE ... TEMPLATE), so the server's
# user needs the CREATEDB right; the copies are dropped at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
loans="${2:-1000000}"
bin="$build/bin"
period=2024-06
work="$(mktemp -d "${TMPDIR:-/tmp}/trelm-bench.XXXXXX")"
pg_databases=()
cleanup() {
    for name in "${pg_databases[@]}"; do
        psql "$TRELM_PG_URL" -qAtc "DROP DATABASE IF EXISTS $name" >/dev/null 2>&1 || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

for program in "$bin/trelm" "$bin/trelm_floor_run" "$bin/trelm_peak_rss" "$bin/libtrelm.so"; do
    [[ -e "$program" ]] || { echo "run_bench.sh: $program is missing; build with -DTRELM_BUILD_BENCH=ON first" >&2; exit 1; }
done

echo "Making the demo database: $loans loans, period $period ..."
start=$(date +%s.%N)
"$bin/trelm" demo --loans "$loans" --db "$work/demo.db" --period "$period" --json > "$work/demo.json"
echo "  made and run once in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"

# Prints one back end's figures: loans per second of the run and of both floors, the two
# ratios and the run's peak memory.
#   report TITLE LOANS RUN_JSON RUN_TIME FULL_LINE MIN_LINE
report() {
    local title="$1" n="$2" run_json="$3" run_time="$4" full_line="$5" min_line="$6"
    local run_seconds run_rate peak_kb full_rate min_rate
    run_seconds=$(sed -nE 's/^  "seconds": ([0-9.eE+-]+),?$/\1/p' "$run_json")
    run_rate=$(awk -v n="$n" -v s="$run_seconds" 'BEGIN {printf "%.0f", n / s}')
    peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$run_time")
    full_rate=$(echo "$full_line" | sed -E 's/.*: ([0-9]+) loans\/s.*/\1/')
    min_rate=$(echo "$min_line" | sed -E 's/.*: ([0-9]+) loans\/s.*/\1/')
    echo
    echo "$title ($n loans, one transaction each):"
    printf '  %-12s %10s loans/s  (%s s)\n' "trelm run" "$run_rate" "$run_seconds"
    echo "  $full_line"
    echo "  $min_line"
    echo
    awk -v run="$run_rate" -v full="$full_rate" -v low="$min_rate" 'BEGIN {
        printf "  trelm run vs floor-full: %.2f times as fast   (target: above 1)\n", run / full
        printf "  trelm run cost vs floor-min: %.2f times   (target: at most 1.4)\n", low / run
    }'
    echo "  peak resident memory of trelm run: $((peak_kb / 1024)) MB   (target: under 100 MB)"
}

cp "$work/demo.db" "$work/run.db"
"$bin/trelm_peak_rss" "$work/run.time" "$bin/trelm" run --db "$work/run.db" --period "$period" --json > "$work/run.json"
rm -f "$work/run.db"
cp "$work/demo.db" "$work/full.db"
full_line=$("$bin/trelm_floor_run" --db "$work/full.db" --period "$period" --mode full)
rm -f "$work/full.db"
cp "$work/demo.db" "$work/min.db"
min_line=$("$bin/trelm_floor_run" --db "$work/min.db" --period "$period" --mode min)
rm -f "$work/min.db"
report "Loans per second" "$loans" "$work/run.json" "$work/run.time" "$full_line" "$min_line"

if [[ -n "${TRELM_PG_URL:-}" ]]; then
    pg_loans="${TRELM_BENCH_PG_LOANS:-$((loans < 200000 ? loans : 200000))}"
    command -v psql >/dev/null || { echo "run_bench.sh: psql is missing (apt-get install postgresql-client)" >&2; exit 1; }
    # The server's database of a given name: the URL with that dbname (libpq reads the last one).
    pg_db() { echo "$TRELM_PG_URL$([[ "$TRELM_PG_URL" == *\?* ]] && echo '&' || echo '?')dbname=$1"; }
    pg_fresh() {
        PGOPTIONS="-c client_min_messages=warning" psql "$TRELM_PG_URL" -qAtc "DROP DATABASE IF EXISTS $1" >/dev/null
        psql "$TRELM_PG_URL" -qAtc "CREATE DATABASE $1 ${2:+TEMPLATE $2}" >/dev/null
        pg_databases+=("$1")
    }
    echo
    echo "PostgreSQL: making the demo database on the server: $pg_loans loans, period $period ..."
    start=$(date +%s.%N)
    pg_fresh trelm_bench_demo
    "$bin/trelm" demo --loans "$pg_loans" --db "$(pg_db trelm_bench_demo)" --period "$period" --json > "$work/pg-demo.json"
    echo "  made and run once in $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"

    pg_fresh trelm_bench_run trelm_bench_demo
    "$bin/trelm_peak_rss" "$work/pg-run.time" "$bin/trelm" run --db "$(pg_db trelm_bench_run)" --period "$period" --json > "$work/pg-run.json"
    pg_fresh trelm_bench_full trelm_bench_demo
    pg_full_line=$("$bin/trelm_floor_run" --db "$(pg_db trelm_bench_full)" --period "$period" --mode full)
    pg_fresh trelm_bench_min trelm_bench_demo
    pg_min_line=$("$bin/trelm_floor_run" --db "$(pg_db trelm_bench_min)" --period "$period" --mode min)
    report "Loans per second on PostgreSQL" "$pg_loans" "$work/pg-run.json" "$work/pg-run.time" "$pg_full_line" "$pg_min_line"
fi

if [[ -x "$bin/trelm_call_bench" ]]; then
    echo
    echo "TRELM per call, in-memory reference host, tracing off:"
    "$bin/trelm_call_bench" --benchmark_min_time=0.5
fi
