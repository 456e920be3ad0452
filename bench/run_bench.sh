#!/usr/bin/env bash
# The payroll-run benchmark: trelm run against its floor programs on the same demo data, in
# one sitting, with the run's peak memory; the cost of longer index histories; the export;
# then TRELM's own cost per call (Google Benchmark).
#
#   bench/run_bench.sh [BUILD_DIR] [LOANS]     (defaults: build, 1000000)
#
# Workload: LOANS demo loans, 30% of them index-linked on two origins (UVR, DTF) with 20 years
# of monthly index rows, tracing off, period 2024-06. The demo runs the period once (that run
# also gives the floors the lines and updates to repeat); then each program works on its own
# copy of that database, in one transaction, the run and its floors one after the other, each
# ROUNDS times (default 3, TRELM_BENCH_ROUNDS), interleaved, and the medians are shown:
#   trelm run    the run itself
#   floor-full   the same database work through the run's own reader and writers, and the
#                MNDC statements the module runs with the index rows it reads, but no
#                calculation
#   floor-min    the same database work alone (rows read, loan rows rewritten, lines
#                inserted, the rows beside them and the kept inputs stored), straight on the
#                SQLite API with the best access paths known
#   floor-lean   the same kind of work on a minimal schema of its own: the loans read in key
#                order, the loan rows updated, the lines inserted
# The run and floor-min run twice a sitting: again on the period as the demo ran it (a rerun),
# and on the same loans before any run (a first run, which also stores RUN_VLR_K rows). Then
# the other commands (export, compare, report, runs show|void|prune, import) run once on the
# last rerun's database, each against the run, with its peak memory.
# The machine's load is printed beside each sitting: a shared machine makes the seconds
# noisy, so the ratios of programs measured side by side are what to compare.
#
# Index history: the run and floor-min again on TRELM_BENCH_HISTORY_LOANS loans (default
# 100000) with 10, 20 and 40 years of monthly index rows: the run's cost per loan, and what
# each 10 years add.
#
# Instructions (optional): with TRELM_BENCH_INSTRUCTION_LOANS set to a number of loans (20000
# takes about two minutes), bench/instruction_bench.sh: the same ratios counted by callgrind,
# which do not move with the machine's load. It also runs alone.
#
# Memory in N (optional, long): with TRELM_BENCH_MEMORY_LOANS set to numbers of loans (for
# instance "1000000 10000000"), bench/memory_bench.sh: each command's peak resident memory on a
# demo database of each of those sizes (two runs of the period; the import loads that many MSP
# rows), and what it grows by per million loans from the first size to the last. The databases
# go in TMPDIR (about 2 GB a million loans at once). It also runs alone, and on PostgreSQL.
#
# PostgreSQL beside SQLite: when TRELM_PG_URL names a server (for instance under
# `bash scripts/with_postgres.sh bash bench/run_bench.sh`), the run runs on the server too
# with TRELM_BENCH_PG_LOANS loans (default: LOANS, at most 200000), against three floors that
# do its database work straight on libpq: one round trip per statement (pg-roundtrip), the
# same statements in pipeline mode (pg-pipeline), and COPY for the lines with one UPDATE ...
# FROM for the loans (pg-copy). Each program works on its own copy of the demo database
# (CREATE DATABASE ... TEMPLATE), so the server's user needs the CREATEDB right; the copies
# are dropped at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
loans="${2:-1000000}"
rounds="${TRELM_BENCH_ROUNDS:-3}"
history_loans="${TRELM_BENCH_HISTORY_LOANS:-100000}"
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

load() { cut -d' ' -f1-3 /proc/loadavg; }
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}'; }
# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# Seconds of a run's JSON summary, and of a floor's line.
run_seconds() { sed -nE 's/^  "seconds": ([0-9.eE+-]+),?$/\1/p' "$1"; }
floor_seconds() { echo "$1" | sed -E 's/.* loans in ([0-9.]+) s:.*/\1/'; }
peak_mb() { awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$1"; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN {printf "%.0f", n / s}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Runs the period on a copy of DB; prints the seconds, leaves the peak memory in PEAK_FILE and
# the whole process's wall seconds in $work/run.wall. The copy stays as $work/ran.db; the
# rerun's is kept as $work/two.db for the other commands.
#   sqlite_run DB PEAK_FILE
sqlite_run() {
    cp "$1" "$work/ran.db"
    local start
    start=$(date +%s.%N)
    "$bin/trelm_peak_rss" "$2" "$bin/trelm" run --db "$work/ran.db" --period "$period" --json > "$work/run.json"
    elapsed "$start" > "$work/run.wall"
    run_seconds "$work/run.json"
}
# Runs a floor on a copy of DB; prints its line.   sqlite_floor DB MODE [ARGS...]
sqlite_floor() {
    local db="$1" mode="$2"
    shift 2
    cp "$db" "$work/copy.db"
    "$bin/trelm_floor_run" --db "$work/copy.db" --period "$period" --mode "$mode" "$@"
    rm -f "$work/copy.db"
}
# Runs a command, leaving its peak memory in $work/command.time; prints its wall seconds.
#   timed COMMAND [ARGS...]
timed() {
    local start
    start=$(date +%s.%N)
    "$bin/trelm_peak_rss" "$work/command.time" "$@" > "$work/command.out" 2> "$work/command.err" ||
        { echo "run_bench.sh: $* failed: $(cat "$work/command.err")" >&2; exit 1; }
    awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.3f", b - a}'
}

echo "Making the demo database: $loans loans, period $period ..."
start=$(date +%s.%N)
"$bin/trelm" demo --loans "$loans" --db "$work/demo.db" --period "$period" --json > "$work/demo.json"
echo "  made and run once in $(elapsed "$start") s"
# The same loans before their first run: every loan row with the VLR_K it held before the
# demo's run (as that run recorded it), and no run at all.
command -v sqlite3 >/dev/null || { echo "run_bench.sh: sqlite3 is missing (apt-get install sqlite3)" >&2; exit 1; }
cp "$work/demo.db" "$work/first.db"
sqlite3 "$work/first.db" "UPDATE MSP SET VLR_K = R.VLR_K_BEFORE FROM RUN_VLR_K AS R WHERE R.RUN_ID = 1 AND R.N_PRESTAMO = MSP.N_PRESTAMO"
# Every table of the runs' record emptied, RUNS last (the others refer to it).
sqlite3 "$work/first.db" "SELECT 'DELETE FROM ' || name || ';' FROM sqlite_master WHERE type = 'table' AND (name LIKE 'RUN%' OR name = 'TAB_N')
    ORDER BY name = 'RUNS'" | sqlite3 "$work/first.db"
sqlite3 "$work/first.db" VACUUM

echo
echo "SQLite, $loans loans, one transaction each; $rounds sittings, each the run and its floors in turn:"
echo "  (rerun: the period run again, as the demo ran it; first: the same loans before any run, which writes"
echo "   a RUN_VLR_K row for each loan row whose VLR_K it changes; lean: a minimal schema's floor)"
runs=() firsts=() fulls=() mins=() min_firsts=() leans=() peaks=() walls=()
for ((round = 1; round <= rounds; round++)); do
    before=$(load)
    run=$(sqlite_run "$work/demo.db" "$work/run.time")
    walls+=("$(cat "$work/run.wall")") peaks+=("$(peak_mb "$work/run.time")")
    mv "$work/ran.db" "$work/two.db"
    lean=$(floor_seconds "$(sqlite_floor "$work/demo.db" lean)")
    first=$(sqlite_run "$work/first.db" "$work/first.time")
    min=$(floor_seconds "$(sqlite_floor "$work/demo.db" min)")
    min_first=$(floor_seconds "$(sqlite_floor "$work/first.db" min --reference "$work/demo.db")")
    full=$(floor_seconds "$(sqlite_floor "$work/demo.db" full)")
    runs+=("$run") firsts+=("$first") fulls+=("$full") mins+=("$min") min_firsts+=("$min_first") leans+=("$lean")
    printf '  sitting %d (load %s): rerun %s s, first run %s s, floor-lean %s s, floor-min %s s (first %s s), floor-full %s s:
' \
        "$round" "$before" "$run" "$first" "$lean" "$min" "$min_first" "$full"
    printf '    rerun/lean %s, first/lean %s, floor-min/lean %s, rerun/floor-min %s, first/floor-min %s\n' "$(ratio "$run" "$lean")" \
        "$(ratio "$first" "$lean")" "$(ratio "$min" "$lean")" "$(ratio "$run" "$min")" "$(ratio "$first" "$min_first")"
done
run=$(median "${runs[@]}") first=$(median "${firsts[@]}") full=$(median "${fulls[@]}") min=$(median "${mins[@]}")
min_first=$(median "${min_firsts[@]}") lean=$(median "${leans[@]}") run_wall=$(median "${walls[@]}")
echo "  medians:"
printf '    %-16s %10s loans/s\n' "trelm run" "$(rate "$loans" "$run")" "trelm first run" "$(rate "$loans" "$first")" \
    "floor-full" "$(rate "$loans" "$full")" "floor-min" "$(rate "$loans" "$min")" "floor-min first" "$(rate "$loans" "$min_first")" \
    "floor-lean" "$(rate "$loans" "$lean")"
echo "  trelm run (rerun) cost vs floor-lean: $(ratio "$run" "$lean") times   (target: at most 1.6)"
echo "  trelm run (first run) cost vs floor-lean: $(ratio "$first" "$lean") times   (target: at most 1.6)"
echo "  first run vs rerun: $(ratio "$first" "$run") times"
echo "  floor-min cost vs floor-lean: $(ratio "$min" "$lean") times"
echo "  trelm run cost vs floor-min: $(ratio "$run" "$min") times (first run vs its floor-min: $(ratio "$first" "$min_first"))"
echo "  trelm run vs floor-full: $(ratio "$full" "$run") times as fast   (target: above 1)"
echo "  peak resident memory of trelm run: $(median "${peaks[@]}") MB   (target: flat, whatever the number of loans)"

# The other commands, on the database of the last sitting's rerun (two runs of the period),
# each as a whole process against the run's whole process (wall seconds, median of the sittings).
echo
echo "The other commands on $loans loans (two runs of $period), as a whole process against the run's $run_wall s (load $(load)):"
two="$work/two.db"
report_command() { # NAME SECONDS
    printf '  %-34s %8s s  %5s of a run   peak %4s MB\n' "$1" "$2" "$(ratio "$2" "$run_wall")" "$(peak_mb "$work/command.time")"
}
report_command "export (CSV)" "$(timed "$bin/trelm" export --db "$two" --period "$period" --output "$work/lines.csv")"
lines=$(($(wc -l < "$work/lines.csv") - 1))
report_command "export --by concept" "$(timed "$bin/trelm" export --db "$two" --period "$period" --by concept)"
report_command "export --format json" "$(timed "$bin/trelm" export --db "$two" --period "$period" --format json --output "$work/lines.json")"
report_command "compare (two runs)" "$(timed "$bin/trelm" compare --db "$two" 1 2)"
report_command "report" "$(timed "$bin/trelm" report --db "$two" --period "$period" --out "$work/report.html")"
report_command "runs show" "$(timed "$bin/trelm" runs show 2 --db "$two")"
cp "$two" "$work/void.db"
report_command "runs void (the run in force)" "$(timed "$bin/trelm" runs void 2 --db "$work/void.db" --reason bench)"
cp "$two" "$work/prune.db"
report_command "runs prune --keep 1" "$(timed "$bin/trelm" runs prune --db "$work/prune.db" --keep 1)"
rm -f "$work/void.db" "$work/prune.db"
sqlite3 -csv -header "$work/demo.db" "SELECT * FROM MSP" > "$work/msp.csv"
"$bin/trelm" init "$work/import.db" > /dev/null
report_command "import MSP ($loans rows)" "$(timed "$bin/trelm" import --db "$work/import.db" MSP "$work/msp.csv")"
rm -f "$work/import.db" "$work/msp.csv"
start=$(date +%s.%N)
sqlite3 -csv "$two" "SELECT * FROM TAB_N WHERE LINE_ID BETWEEN (SELECT FIRST_LINE FROM RUNS WHERE RUN_ID = 2) AND (SELECT LAST_LINE FROM RUNS WHERE RUN_ID = 2)" > "$work/plain.csv"
echo "  (export's $lines lines; the sqlite3 shell's CSV of the same rows: $(elapsed "$start") s)"
rm -f "$work/plain.csv" "$work/lines.csv" "$work/lines.json"
# The sittings' databases are done with: their room goes to the steps below.
rm -f "$work/demo.db"* "$work/first.db"* "$work/two.db"* "$work/ran.db"*

if [[ -n "${TRELM_BENCH_INSTRUCTION_LOANS:-}" ]]; then
    echo
    TMPDIR="$work" bash "$root/bench/instruction_bench.sh" "$build" "$TRELM_BENCH_INSTRUCTION_LOANS"
fi

if [[ -n "${TRELM_BENCH_MEMORY_LOANS:-}" ]]; then
    read -r -a memory_sizes <<< "$TRELM_BENCH_MEMORY_LOANS"
    echo
    TRELM_BENCH_WORK="$work" bash "$root/bench/memory_bench.sh" "$build" "${memory_sizes[@]}"
fi

echo
echo "Index history, $history_loans loans: the run's cost per loan with 10, 20 and 40 years of monthly rows (load $(load)):"
previous=""
for years in 10 20 40; do
    "$bin/trelm" demo --loans "$history_loans" --index-years "$years" --db "$work/history.db" --period "$period" --json > /dev/null
    run=$(sqlite_run "$work/history.db" "$work/history.time")
    min=$(floor_seconds "$(sqlite_floor "$work/history.db" min)")
    per_loan=$(awk -v s="$run" -v n="$history_loans" 'BEGIN {printf "%.2f", s / n * 1e6}')
    added=""
    [[ -n "$previous" ]] && added=$(awk -v a="$per_loan" -v b="$previous" -v y="$years" 'BEGIN {printf ", %+.2f µs a loan per 10 years more", (a - b) / (y / 2 / 10)}')
    printf '  %2d years: %s µs a loan, run/floor-min %s, peak memory %s MB%s\n' "$years" "$per_loan" "$(ratio "$run" "$min")" \
        "$(peak_mb "$work/history.time")" "$added"
    previous=$per_loan
    rm -f "$work/history.db"
done

if [[ -n "${TRELM_PG_URL:-}" ]]; then
    pg_loans="${TRELM_BENCH_PG_LOANS:-$((loans < 200000 ? loans : 200000))}"
    command -v psql >/dev/null || { echo "run_bench.sh: psql is missing (apt-get install postgresql-client)" >&2; exit 1; }
    # Databases of this sitting's own, so that sittings run at once on one server do not drop each other's.
    pg_demo="trelm_bench_demo_$$" pg_copy="trelm_bench_copy_$$"
    # The server's database of a given name: the URL with that dbname (libpq reads the last one).
    pg_db() { echo "$TRELM_PG_URL$([[ "$TRELM_PG_URL" == *\?* ]] && echo '&' || echo '?')dbname=$1"; }
    pg_fresh() {
        PGOPTIONS="-c client_min_messages=warning" psql "$TRELM_PG_URL" -qAtc "DROP DATABASE IF EXISTS $1" >/dev/null
        psql "$TRELM_PG_URL" -qAtc "CREATE DATABASE $1 ${2:+TEMPLATE $2}" >/dev/null
        pg_databases+=("$1")
    }
    pg_floor() {
        pg_fresh "$pg_copy" "$pg_demo"
        floor_seconds "$("$bin/trelm_floor_run" --db "$(pg_db "$pg_copy")" --period "$period" --mode "$1")"
    }
    echo
    echo "PostgreSQL: making the demo database on the server: $pg_loans loans, period $period ..."
    start=$(date +%s.%N)
    pg_fresh "$pg_demo"
    "$bin/trelm" demo --loans "$pg_loans" --db "$(pg_db "$pg_demo")" --period "$period" --json > "$work/pg-demo.json"
    echo "  made and run once in $(elapsed "$start") s"
    echo "PostgreSQL, $pg_loans loans, one transaction each; $rounds sittings, each the run and its floors in turn:"
    runs=() trips=() pipes=() copies=() peaks=()
    for ((round = 1; round <= rounds; round++)); do
        before=$(load)
        pg_fresh "$pg_copy" "$pg_demo"
        "$bin/trelm_peak_rss" "$work/pg-run.time" "$bin/trelm" run --db "$(pg_db "$pg_copy")" --period "$period" --json > "$work/pg-run.json"
        run=$(run_seconds "$work/pg-run.json")
        trip=$(pg_floor pg-roundtrip) pipe=$(pg_floor pg-pipeline) copy=$(pg_floor pg-copy)
        runs+=("$run") trips+=("$trip") pipes+=("$pipe") copies+=("$copy") peaks+=("$(peak_mb "$work/pg-run.time")")
        printf '  sitting %d (load %s): run %s s, pg-roundtrip %s s, pg-pipeline %s s, pg-copy %s s: run/pg-pipeline %s, run/pg-copy %s\n' \
            "$round" "$before" "$run" "$trip" "$pipe" "$copy" "$(ratio "$run" "$pipe")" "$(ratio "$run" "$copy")"
    done
    run=$(median "${runs[@]}") trip=$(median "${trips[@]}") pipe=$(median "${pipes[@]}") copy=$(median "${copies[@]}")
    echo "  medians:"
    printf '    %-12s %10s loans/s\n' "trelm run" "$(rate "$pg_loans" "$run")" "pg-roundtrip" "$(rate "$pg_loans" "$trip")" \
        "pg-pipeline" "$(rate "$pg_loans" "$pipe")" "pg-copy" "$(rate "$pg_loans" "$copy")"
    echo "  trelm run cost vs pg-roundtrip: $(ratio "$run" "$trip") times"
    echo "  trelm run cost vs pg-pipeline: $(ratio "$run" "$pipe") times   (target: at most 1.5)"
    echo "  trelm run cost vs pg-copy: $(ratio "$run" "$copy") times   (target: at most 1.15)"
    echo "  peak resident memory of trelm run: $(median "${peaks[@]}") MB"
fi

if [[ -x "$bin/trelm_call_bench" ]]; then
    echo
    echo "TRELM per call, in-memory reference host, tracing off:"
    "$bin/trelm_call_bench" --benchmark_min_time=0.5
fi
