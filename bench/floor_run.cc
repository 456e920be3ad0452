// The floor programs of the run benchmark: the database work of `trelm run` without any
// calculation, to measure how much of a run's time is the calculation and the host around it.
//
//   trelm_floor_run --db DB --period YYYY-MM --mode full|min
//
// In one transaction, like a run: reads the run's inputs and the same loan rows through the
// same reader, makes the same MSP row updates and stores the same TAB_N lines under a new run.
// The lines and the updates are those of the period's run in force in DB (the benchmark runs
// the period once before, so they are what the timed run posts); they are loaded before the
// clock starts. Mode full also runs, for each loan, the MNDC statements the module runs and
// reads the same index rows through the same back end: every row of an earlier month, then
// the first row of the month sought or after it. Mode min leaves the statements out.
//
// Prints one line: "floor-MODE: LOANS loans in SECONDS s: RATE loans/s".
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/db_error.h"
#include "payroll/loan_reader.h"
#include "payroll/loan_writer.h"
#include "payroll/period.h"
#include "payroll/period_run.h"
#include "payroll/run_inputs.h"
#include "payroll/run_store.h"
#include "call/host_setup.h"

namespace {

using namespace trelm;

struct Args {
    std::string db;
    std::string period;
    std::string mode;
    std::string codes;
};

// The lines of one loan as the reference run posted them.
struct LoanLines {
    std::string loan;
    std::size_t begin = 0; // into the flat list of lines
    std::size_t end = 0;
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
    if (!cursor) throw db::DbError("MNDC statement failed: " + error);
    MNDC_Record row{};
    long read = 0;
    while (cursor->next(row, error)) {
        ++read;
        long period = static_cast<long>(DATE_year(row.FECHA)) * 100 + row.FECHA.month;
        if (period >= sought) break;
    }
    return read;
}

int floor_run(const Args& args) {
    const payroll::Period period = payroll::parse_period(args.period);
    const bool full = args.mode == "full";
    auto connection = db::open_database(args.db, db::OpenMode::read_write);

    // The reference lines, before the clock starts.
    std::vector<LoanLines> loans_with_lines;
    std::vector<payroll::PostedLine> lines;
    auto in_force = payroll::run_in_force(*connection, period);
    if (!in_force) throw db::DbError("period " + period.text() + " has no run to take the lines from; run it once first");
    payroll::for_each_line(*connection, *in_force, [&](const payroll::PostedLine& line) {
        if (loans_with_lines.empty() || loans_with_lines.back().loan != line.loan)
            loans_with_lines.push_back(LoanLines{line.loan, lines.size(), lines.size()});
        lines.push_back(line);
        loans_with_lines.back().end = lines.size();
    });

    const auto start = std::chrono::steady_clock::now();
    long loans = 0, statements = 0, rows_read = 0;
    db::in_transaction(*connection, [&] {
        payroll::RunInputs inputs = payroll::load_run_inputs(*connection, period, args.codes);
        payroll::RunWriter writer(*connection, period, args.codes, payroll::utc_now());
        payroll::LoanWriter rows(*connection);
        auto backend = connection->index_backend();
        const bool type_p = payroll::process_type_is_p(args.codes);
        const bool source_f = args.codes.size() > 1 && std::toupper(static_cast<unsigned char>(args.codes[1])) == 'F';
        const long sought = static_cast<long>(period.year) * 100 + period.month;
        std::size_t next = 0;
        std::int64_t entries = 0;
        payroll::LoanReader reader(*connection);
        for (payroll::LoanRow loan; reader.next(loan);) {
            ++loans;
            const LoanLines* own = next < loans_with_lines.size() && loans_with_lines[next].loan == loan.msp.N_PRESTAMO ? &loans_with_lines[next++] : nullptr;
            // A loan that got lines, or whose k value is stored, is one whose row the module rewrote.
            const bool rewritten = !type_p && (own || loan.msp.VLR_K != 0.0);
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
            if (rewritten) rows.rewrite(loan.msp.N_PRESTAMO, loan.row_id, call::to_msp_record(loan.msp));
            if (own) {
                for (std::size_t i = own->begin; i < own->end; ++i) {
                    payroll::PostedLine line = lines[i];
                    line.employee = loan.msp.EMPLEADO;
                    writer.add_line(line);
                    ++entries;
                }
            }
        }
        writer.finish(loans, entries, payroll::utc_now());
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("floor-%s: %ld loans in %.3f s: %.0f loans/s (%ld MNDC statements, %ld index rows read)\n", args.mode.c_str(), loans,
                seconds, loans / seconds, statements, rows_read);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Args args;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--db") args.db = argv[i + 1];
        else if (key == "--period") args.period = argv[i + 1];
        else if (key == "--mode") args.mode = argv[i + 1];
        else if (key == "--codes") args.codes = argv[i + 1];
    }
    if (args.db.empty() || args.period.empty() || (args.mode != "full" && args.mode != "min")) {
        std::fprintf(stderr, "usage: trelm_floor_run --db DB --period YYYY-MM --mode full|min [--codes XY]\n");
        return 2;
    }
    try {
        return floor_run(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trelm_floor_run: %s\n", e.what());
        return 1;
    }
}
