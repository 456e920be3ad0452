#!/usr/bin/env bash
# Each command's peak resident memory by the size of the data: a table of N -> MB per command.
#
#   bench/memory_bench.sh [BUILD_DIR] [LOANS...]     (defaults: build, 100000 1000000)
#
# For each number of loans: a demo database of that many loans (30% index-linked, 20 years of
# monthly index rows, period 2024-06), the period run again (two runs: the demo's, a first run,
# then a rerun), and on it every command once as a whole process (trelm_peak_rss): the exports
# (lines in CSV and JSON, totals by concept, employee and loan type), compare, report, explain,
# runs, runs show, runs void (of the rerun, then of the first run, on a copy), runs prune, and
# an import of that many MSP rows into an empty database. Then the table, with what each command
# grows by per million loans from the first size to the last.
#
# Disk: the sizes run one after the other and each one's files go as soon as they are done; at
# most two copies of the database at once (the void's copy), about 1 GB a million loans each,
# in TMPDIR (or TRELM_BENCH_WORK, a folder of your choice). Every command's peak is kept in
# WORK/memory.tsv as it comes, so a long sitting can be followed as it runs. Each command runs
# under a cap of TRELM_BENCH_MEMORY_CAP_MB of address space (default 4096), so that one that
# grows with the data fails alone ("failed" in the table) instead of taking a shared machine's
# memory.
#
# PostgreSQL: with TRELM_BENCH_MEMORY_PG=1 and TRELM_PG_URL naming a server, the same on the
# server's databases (made and dropped here: the server's user needs the CREATEDB right).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(100000 1000000)
bin="$build/bin"
period=2024-06
cap_mb="${TRELM_BENCH_MEMORY_CAP_MB:-4096}"
work="$(mktemp -d "${TRELM_BENCH_WORK:-${TMPDIR:-/tmp}}/trelm-memory.XXXXXX")"
server="${TRELM_BENCH_MEMORY_PG:+$TRELM_PG_URL}"
if [[ -n "${TRELM_BENCH_MEMORY_PG:-}" ]]; then
    [[ -n "$server" ]] || { echo "memory_bench.sh: TRELM_BENCH_MEMORY_PG needs TRELM_PG_URL" >&2; exit 1; }
    command -v psql >/dev/null || { echo "memory_bench.sh: psql is missing (apt-get install postgresql-client)" >&2; exit 1; }
fi

# The payroll databases by name: files in $work, or databases of the server (whose user needs
# the CREATEDB right) named trelm_memory_NAME, each made empty by db_fresh.
pg_name() { echo "trelm_memory_$1"; }
pg_db() { echo "$server$([[ "$server" == *\?* ]] && echo '&' || echo '?')dbname=$(pg_name "$1")"; }
pg_admin() { PGOPTIONS="-c client_min_messages=warning" psql "$server" -qAtc "$1" > /dev/null; }
db_drop() { # NAME
    if [[ -n "$server" ]]; then pg_admin "DROP DATABASE IF EXISTS $(pg_name "$1")"; else rm -f "$work/$1.db"*; fi
}
db_fresh() { # NAME: prints the target
    db_drop "$1"
    if [[ -n "$server" ]]; then pg_admin "CREATE DATABASE $(pg_name "$1")" && pg_db "$1"; else echo "$work/$1.db"; fi
}
db_copy() { # TARGET NAME: a copy of TARGET (made by db_fresh) as NAME; prints its target
    db_drop "$2"
    if [[ -n "$server" ]]; then
        pg_admin "CREATE DATABASE $(pg_name "$2") TEMPLATE $(pg_name payroll)" && pg_db "$2"
    else
        cp "$1" "$work/$2.db" && echo "$work/$2.db"
    fi
}
db_query() { # TARGET SQL
    if [[ -n "$server" ]]; then psql "$1" -qAtc "$2"; else sqlite3 "$1" "$2"; fi
}
db_msp_csv() { # TARGET: the MSP table as CSV with its header
    if [[ -n "$server" ]]; then psql "$1" -qc "\\copy (SELECT * FROM MSP) TO STDOUT WITH (FORMAT csv, HEADER)"; else sqlite3 -csv -header "$1" "SELECT * FROM MSP"; fi
}
cleanup() {
    if [[ -n "$server" ]]; then for name in payroll void import; do db_drop "$name" || true; done; fi
    rm -rf "$work"
}
trap cleanup EXIT

for program in "$bin/trelm" "$bin/trelm_peak_rss" "$bin/libtrelm.so"; do
    [[ -e "$program" ]] || { echo "memory_bench.sh: $program is missing; build with -DTRELM_BUILD_BENCH=ON first" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "memory_bench.sh: sqlite3 is missing (apt-get install sqlite3)" >&2; exit 1; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
names=()
declare -A mb seen
# Runs one command as a whole process, its output thrown away, and keeps its peak memory in MB
# under NAME for the size in $n.   measure NAME COMMAND [ARGS...]
measure() {
    local name="$1" start
    shift
    [[ -n "${seen[$name]:-}" ]] || { names+=("$name"); seen[$name]=1; }
    start=$(date +%s.%N)
    if (ulimit -v $((cap_mb * 1024)) && exec "$bin/trelm_peak_rss" "$work/peak" "$@" > /dev/null 2> "$work/err"); then
        mb[$name,$n]=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$work/peak")
    else
        # A command that needs more than the cap fails to allocate; the others go on.
        echo "memory_bench.sh: at $n loans, $* failed: $(cat "$work/err")" >&2
        mb[$name,$n]=failed
        [[ "$name" != "demo (makes, runs once)" && "$name" != "run (rerun)" ]] || exit 1 # the commands after them need both
    fi
    printf '%s\t%s\t%s\t%.1f\t%s\n' "$n" "$name" "${mb[$name,$n]}" "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')" \
        "$(load)" >> "$work/memory.tsv"
}

echo "Peak resident memory in MB by the number of loans, ${server:+on the PostgreSQL server, }the commands one at a time, each under $cap_mb MB of address space"
echo "(load at the start $(load)):"
echo "  (each command's peak as it comes: $work/memory.tsv)"
for n in "${sizes[@]}"; do
    db=$(db_fresh payroll)
    measure "demo (makes, runs once)" "$bin/trelm" demo --loans "$n" --db "$db" --period "$period" --json
    measure "run (rerun)" "$bin/trelm" run --db "$db" --period "$period" --json
    loan=$(db_query "$db" "SELECT N_PRESTAMO FROM MSP ORDER BY N_PRESTAMO LIMIT 1 OFFSET $((n / 2))")
    measure "export (CSV)" "$bin/trelm" export --db "$db" --period "$period" --output "$work/out" --quiet
    measure "export --format json" "$bin/trelm" export --db "$db" --period "$period" --format json --output "$work/out" --quiet
    rm -f "$work/out"
    for by in concept employee loan-type; do
        measure "export --by $by" "$bin/trelm" export --db "$db" --period "$period" --by "$by" --output "$work/out" --quiet
        rm -f "$work/out"
    done
    measure "compare (two runs)" "$bin/trelm" compare --db "$db" 1 2
    measure "report" "$bin/trelm" report --db "$db" --period "$period" --out "$work/out"
    rm -f "$work/out"
    measure "explain --run" "$bin/trelm" explain --db "$db" --run 2 --loan "$loan"
    measure "explain --period" "$bin/trelm" explain --db "$db" --period "$period" --loan "$loan"
    measure "runs" "$bin/trelm" runs --db "$db"
    measure "runs show" "$bin/trelm" runs show 2 --db "$db"
    void=$(db_copy "$db" void)
    measure "runs void (a rerun)" "$bin/trelm" runs void 2 --db "$void" --reason bench
    measure "runs void (a first run)" "$bin/trelm" runs void 1 --db "$void" --reason bench
    db_drop void
    measure "runs prune --keep 1" "$bin/trelm" runs prune --db "$db" --keep 1
    db_msp_csv "$db" > "$work/msp.csv"
    db_drop payroll
    imported=$(db_fresh import)
    "$bin/trelm" init "$imported" > /dev/null
    measure "import MSP (N rows)" "$bin/trelm" import --db "$imported" MSP "$work/msp.csv"
    db_drop import
    rm -f "$work/msp.csv"
done

first=${sizes[0]} last=${sizes[${#sizes[@]} - 1]}
printf '  %-26s' "command"
printf ' %10s' "${sizes[@]}"
((last > first)) && printf '   MB per million loans more'
echo
for name in "${names[@]}"; do
    printf '  %-26s' "$name"
    for n in "${sizes[@]}"; do printf ' %10s' "${mb[$name,$n]}"; done
    if ((last > first)); then
        awk -v a="${mb[$name,$first]}" -v b="${mb[$name,$last]}" -v m=$(((last - first) / 1000)) \
            'BEGIN {if (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/) printf "   %+.2f", (b - a) / m * 1000}'
    fi
    echo
done
echo "  (load at the end $(load))"
