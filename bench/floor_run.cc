// The floor programs of the run benchmark: the database work of `trelm run` without any
// calculation, to measure how much of a run's time is the calculation and the host around it.
//
//   trelm_floor_run --db DB --period YYYY-MM --mode MODE [--codes XY] [--reference DB2]
//
// Each works in one transaction, like a run, and repeats the lines and loan-row rewrites of the
// period's run in force in DB, or in DB2 when given (the benchmark runs the period once before,
// so they are what the timed run posts; DB2 is that database when DB holds its loans as they
// were before that run, for a first run); they are loaded before the clock starts. The modes:
//   full          through the run's own reader and writers (payroll/): the same loan rows read,
//                 the same MSP updates, TAB_N inserts and RUN_NO_LINES, RUN_CONCEPTS rows, and for each loan the MNDC statements
//                 the module runs, with the same index rows read through the same back end:
//                 every row of an earlier month, then the first row of the month sought or after
//   min           on SQLite: the same database work without the statements, straight on the
//                 SQLite API with the best access paths known (floor_min_sqlite.cc)
//   lean          on SQLite: the same kind of work on a minimal schema of its own: the loans
//                 read in key order, the loan rows updated, the lines inserted (floor_lean_sqlite.cc)
//   pg-roundtrip  on PostgreSQL: the same database work, one round trip per statement
//   pg-pipeline   the same statements in libpq's pipeline mode
//   pg-copy       the lines by COPY, the loan rows by one UPDATE ... FROM (floor_pg.cc)
//
// Prints one line: "floor-MODE: LOANS loans in SECONDS s: RATE loans/s (...)".
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "db/connection.h"
#include "db/pg_target.h"
#include "floor_reference.h"
#include "floor_sqlite.h"
#include "measured_section.h"
#ifdef TRELM_HAVE_POSTGRES
#include "floor_pg.h"
#endif
#include "call/host_setup.h"
#include "payroll/loan_writer.h"
#include "payroll/period_run.h"
#include "record/loan_reader.h"
#include "record/period.h"
#include "record/run_inputs.h"
#include "record/run_store.h"
#include "store/index_backend.h"
#include "store/open_database.h"

namespace {

using namespace trelm;

struct Args {
    std::string db;
    std::string period;
    std::string mode;
    std::string codes;
    std::string reference;
};

// Code comparison of the module: trailing spaces removed, upper-cased, equal.
bool code_is(std::string code, const char* word) {
    while (!code.empty() && code.back() == ' ') code.pop_back();
    for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return !code.empty() && code == word;
}

// The statement the module sets on MNDC for an origin (its literal quoted as FNSQLFMT quotes it).
std::string index_statement(const std::string& origin) {
    std::string literal = "'";
    for (char c : origin.substr(0, 3)) {
        if (c == '\'') literal += '\'';
        literal += c;
    }
    return "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = " + literal + "' ORDER BY MNDC.FECHA";
}

// Runs the statement and reads its rows as the module's scan does; answers the rows read.
long scan(refhost::IndexBackend& backend, const std::string& statement, long sought) {
    std::string error;
    auto cursor = backend.run(statement, error);
    if (!cursor) throw base::Error(base::ErrorKind::database, "MNDC statement failed: " + error);
    MNDC_Record row{};
    long read = 0;
    while (cursor->next(row, error)) {
        ++read;
        long period = static_cast<long>(DATE_year(row.FECHA)) * 100 + row.FECHA.month;
        if (period >= sought) break;
    }
    return read;
}

// floor-full, through the run's own reader and writers.
int floor_full(db::Connection& connection_ref, const payroll::Period& period, const Args& args, const bench::Reference& reference) {
    db::Connection* connection = &connection_ref;
    const bool full = true;

    bench::MeasuredSection section;
    long loans = 0, statements = 0, rows_read = 0;
    db::in_transaction(*connection, [&] {
        payroll::RunInputs inputs = payroll::load_run_inputs(*connection, period, args.codes);
        payroll::RunWriter writer(*connection, period, args.codes, payroll::utc_now());
        payroll::LoanWriter rows(*connection);
        auto backend = store::index_backend(*connection);
        const bool source_f = reference.source_f;
        const long sought = reference.sought;
        std::size_t next = 0, next_no_line = 0, next_vlr_k = 0, next_rewritten = 0;
        std::int64_t entries = 0;
        payroll::LoanReader reader(*connection);
        for (payroll::LoanRow loan; reader.next(loan);) {
            ++loans;
            const bench::LoanLines* own = reference.lines_of(loan.msp.N_PRESTAMO, next);
            const bool rewritten = reference.rewritten(loan.msp.N_PRESTAMO, next_rewritten);
            const call::CaseCmp& type = inputs.loan_types.at(loan.loan_type);
            if (full && code_is(type.TpTasa, "MONEDA")) {
                if (!source_f) {
                    rows_read += scan(*backend, index_statement(type.Origen_i), sought);
                    ++statements;
                }
                if (rewritten) {
                    rows_read += scan(*backend, index_statement(type.Origen_iM), sought);
                    ++statements;
                }
            }
            const double vlr_k = reference.vlr_k_after(loan.msp.N_PRESTAMO, loan.msp.VLR_K, next_vlr_k);
            if (rewritten) {
                if (std::memcmp(&vlr_k, &loan.msp.VLR_K, sizeof vlr_k) != 0)
                    writer.add_vlr_k_change(loan.msp.N_PRESTAMO, loan.msp.VLR_K, vlr_k);
                call::CaseMsp written = loan.msp;
                written.VLR_K = vlr_k;
                rows.rewrite(loan, call::to_msp_record(written));
                rows.flush_when_due();
            }
            if (own) {
                for (std::size_t i = own->begin; i < own->end; ++i) {
                    payroll::PostedLine line = reference.lines[i];
                    line.employee = loan.msp.EMPLEADO;
                    writer.add_line(line);
                    ++entries;
                }
            }
            if (const auto* no_line = bench::Reference::row_of(reference.no_lines, loan.msp.N_PRESTAMO, next_no_line))
                writer.add_no_line(loan.msp.N_PRESTAMO, no_line->second);
        }
        rows.flush();
        writer.finish(loans, entries, payroll::utc_now(), reference.concepts);
    });
    const double seconds = section.seconds();
    bench::print_floor("full", loans, seconds,
                       std::to_string(statements) + " MNDC statements, " + std::to_string(rows_read) + " index rows read");
    return 0;
}

bool is_floor_mode(const std::string& mode) {
    return mode == "full" || mode == "min" || mode == "lean" || mode == "pg-roundtrip" || mode == "pg-pipeline" || mode == "pg-copy";
}

int floor_run(const Args& args) {
    const payroll::Period period = payroll::parse_period(args.period);
    auto connection = store::open_database(args.db, db::OpenMode::read_write);
    const bench::Reference reference =
        args.reference.empty() ? bench::load_reference(*connection, period, args.codes)
                               : bench::load_reference(*store::open_database(args.reference, db::OpenMode::read_only), period, args.codes);
    if (args.mode == "full") return floor_full(*connection, period, args, reference);
    connection.reset();
    const bool on_server = db::is_postgres_target(args.db);
    if (args.mode == "min" && !on_server) return bench::floor_min_sqlite(args.db, period, args.codes, reference);
    if (args.mode == "lean" && !on_server) return bench::floor_lean_sqlite(args.db, reference);
#ifdef TRELM_HAVE_POSTGRES
    if (args.mode.starts_with("pg-") && on_server) return bench::floor_pg(args.db, args.mode.substr(3), period, args.codes, reference);
#endif
    std::fprintf(stderr, "trelm_floor_run: mode %s does not run on %s\n", args.mode.c_str(), on_server ? "PostgreSQL" : "SQLite");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    Args args;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--db")
            args.db = argv[i + 1];
        else if (key == "--period")
            args.period = argv[i + 1];
        else if (key == "--mode")
            args.mode = argv[i + 1];
        else if (key == "--codes")
            args.codes = argv[i + 1];
        else if (key == "--reference")
            args.reference = argv[i + 1];
    }
    if (args.db.empty() || args.period.empty() || !is_floor_mode(args.mode)) {
        std::fprintf(stderr, "usage: trelm_floor_run --db DB --period YYYY-MM --mode full|min|lean|pg-roundtrip|pg-pipeline|pg-copy "
                             "[--codes XY] [--reference DB2]\n");
        return 2;
    }
    try {
        return floor_run(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trelm_floor_run: %s\n", e.what());
        return 1;
    }
}
