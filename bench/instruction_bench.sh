#!/usr/bin/env bash
# Instruction counts of the run, its floors and the other commands: the same work as
# bench/run_bench.sh, counted by callgrind instead of timed, so that the ratios do not depend
# on the machine's load (each count is the same, give or take a few thousandths, on any
# sitting of the same build).
#
#   bench/instruction_bench.sh [BUILD_DIR] [LOANS]     (defaults: build, 20000)
#
# Counted: the run's run_period (the work its "seconds" time: the database work, the
# calculation, the record) with its writer thread, as a rerun and as a first run, and each floor's measured part
# alone (their setup is left out: floor-lean's copy of the loans, the reference they repeat);
# then, on a database the period ran on twice, export (CSV and JSON), compare and report as
# whole processes against the rerun's whole process. Each thread is counted apart, and a
# program's count is that of its busiest thread: the run's calls and its writes go side by side,
# so its time follows the longer of the two, not their sum. Needs valgrind. A 20,000-loan count takes
# about two minutes; the per-loan cost moves by under 1% from 20,000 to 200,000 loans.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
loans="${2:-20000}"
bin="$build/bin"
period=2024-06
command -v valgrind >/dev/null || { echo "instruction_bench.sh: valgrind is missing (apt-get install valgrind)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "instruction_bench.sh: sqlite3 is missing (apt-get install sqlite3)" >&2; exit 1; }
for program in "$bin/trelm" "$bin/trelm_floor_run" "$bin/libtrelm.so"; do
    [[ -e "$program" ]] || { echo "instruction_bench.sh: $program is missing; build with -DTRELM_BUILD_BENCH=ON first" >&2; exit 1; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/trelm-instructions.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Counts the instructions of COMMAND under callgrind, each thread apart; prints the count of
# the thread that counted most, the critical path (a program of one thread: its total).
#   count NAME SCOPE COMMAND...   SCOPE: "all" (the whole process), "run" (run_period alone,
#   and the run's writer and loan-reading threads) or "section" (the part a floor measures)
# The total over threads of the last count is left in $work/NAME.total.
count() {
    local name="$1" scope="$2"
    shift 2
    local options=(--separate-threads=yes)
    case "$scope" in
    run) options+=(--collect-atstart=no "--toggle-collect=trelm::payroll::run_period(*" "--toggle-collect=trelm::payroll::RunWrites::write_blocks(*"
        "--toggle-collect=trelm::payroll::LoansAhead::read_batches(*") ;;
    section) options+=(--collect-atstart=no) ;;
    esac
    rm -f "$work/$name.out"*
    valgrind --tool=callgrind "${options[@]}" --callgrind-out-file="$work/$name.out" "$@" > /dev/null 2> "$work/$name.err" ||
        { echo "instruction_bench.sh: $name failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
    awk '/^(summary|totals):/ {n = $2 + 0; total += n; if (n > most) most = n; nextfile}
         END {print total > "'"$work/$name.total"'"; print most}' "$work/$name.out"*
}
per_loan() { awk -v n="$1" -v l="$loans" 'BEGIN {printf "%.0f", n / l}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "Making the demo database: $loans loans, period $period ..."
"$bin/trelm" demo --loans "$loans" --db "$work/demo.db" --period "$period" --json > /dev/null
# The same loans before their first run, as bench/run_bench.sh makes them.
cp "$work/demo.db" "$work/first.db"
sqlite3 "$work/first.db" "UPDATE MSP SET VLR_K = R.VLR_K_BEFORE FROM RUN_VLR_K AS R WHERE R.RUN_ID = 1 AND R.N_PRESTAMO = MSP.N_PRESTAMO"
sqlite3 "$work/first.db" "SELECT 'DELETE FROM ' || name || ';' FROM sqlite_master WHERE type = 'table' AND (name LIKE 'RUN%' OR name = 'TAB_N')
    ORDER BY name = 'RUNS'" | sqlite3 "$work/first.db"
sqlite3 "$work/first.db" VACUUM

on_copy() { cp "$work/$1" "$work/copy.db"; }
on_copy demo.db; rerun=$(count rerun run "$bin/trelm" run --db "$work/copy.db" --period "$period" --json)
on_copy first.db; first=$(count first run "$bin/trelm" run --db "$work/copy.db" --period "$period" --json)
on_copy demo.db; lean=$(count lean section "$bin/trelm_floor_run" --db "$work/copy.db" --period "$period" --mode lean)
on_copy demo.db; min=$(count min section "$bin/trelm_floor_run" --db "$work/copy.db" --period "$period" --mode min)
on_copy first.db; min_first=$(count min-first section "$bin/trelm_floor_run" --db "$work/copy.db" --period "$period" --mode min --reference "$work/demo.db")

echo
echo "SQLite, $loans loans, instructions a loan (callgrind), on the critical path: the thread that counts most"
echo "(the run reads its loans and makes its writes on threads of their own beside its calls; in all, over its threads: rerun $(per_loan "$(cat "$work/rerun.total")"),"
echo "first run $(per_loan "$(cat "$work/first.total")")):"
printf '  %-22s %8s   %s\n' "trelm run (rerun)" "$(per_loan "$rerun")" "$(ratio "$rerun" "$lean") of floor-lean, $(ratio "$rerun" "$min") of floor-min"
printf '  %-22s %8s   %s\n' "trelm run (first run)" "$(per_loan "$first")" "$(ratio "$first" "$lean") of floor-lean, $(ratio "$first" "$min_first") of floor-min (first)"
printf '  %-22s %8s   %s\n' "floor-min (rerun)" "$(per_loan "$min")" "$(ratio "$min" "$lean") of floor-lean"
printf '  %-22s %8s\n' "floor-min (first run)" "$(per_loan "$min_first")"
printf '  %-22s %8s\n' "floor-lean" "$(per_loan "$lean")"

# The other commands, whole processes, against a whole rerun process on the same data.
cp "$work/demo.db" "$work/two.db"
"$bin/trelm" run --db "$work/two.db" --period "$period" --json > /dev/null
on_copy demo.db; whole=$(count whole all "$bin/trelm" run --db "$work/copy.db" --period "$period" --json)
echo
echo "The other commands (whole processes, on the period run twice) against a whole rerun of $(per_loan "$whole") a loan:"
command_line() { printf '  %-22s %8s a loan   %s of a run\n' "$1" "$(per_loan "$2")" "$(ratio "$2" "$whole")"; }
command_line "export (CSV)" "$(count export all "$bin/trelm" export --db "$work/two.db" --period "$period" --output "$work/lines.csv")"
command_line "export --format json" "$(count json all "$bin/trelm" export --db "$work/two.db" --period "$period" --format json --output "$work/lines.json")"
command_line "export --by concept" "$(count concept all "$bin/trelm" export --db "$work/two.db" --period "$period" --by concept)"
command_line "compare (two runs)" "$(count compare all "$bin/trelm" compare --db "$work/two.db" 1 2)"
command_line "report" "$(count report all "$bin/trelm" report --db "$work/two.db" --period "$period" --out "$work/report.html")"
