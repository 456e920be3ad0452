// What the floor programs of the run benchmark repeat: the lines that the period's run in
// force posted, loan by loan, the rows it stored beside them (the loans that got no line, the
// totals by concept, what its loans share of their kept inputs) and the VLR_K it left in each loan row it changed, read before any clock
// starts, from the database worked on or from another (the same loans before their first run
// take the reference from the database after it). A floor writes each rewritten loan row with
// the VLR_K the run left in it and, as the run does, stores in RUN_VLR_K the VLR_K the row held
// when that changes it: on the database after the run (a run of the same period again) none.
#ifndef TRELM_BENCH_FLOOR_REFERENCE_H
#define TRELM_BENCH_FLOOR_REFERENCE_H

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "record/period.h"
#include "record/run_store.h"

namespace trelm::bench {

// The lines of one loan in Reference::lines.
struct LoanLines {
    std::string loan;
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct Reference {
    std::vector<LoanLines> loans; // the loans that got lines, in loan-number order
    std::vector<payroll::PostedLine> lines;
    std::vector<std::pair<std::string, std::string>> no_lines; // RUN_NO_LINES: loan, reason, in loan order
    std::map<std::string, payroll::ConceptTotals> concepts;    // RUN_CONCEPTS
    std::vector<std::pair<std::string, double>> vlr_k_changed; // loan, VLR_K after the run, of the loans it changed, in loan order
    std::string kept_run;                     // RUN_INPUTS.INPUTS: what the run's loans share (the same for every run of these inputs)
    std::vector<std::string> rewritten_loans; // the loans whose row the run rewrote, in loan order (as its kept inputs say)
    bool source_f = false;                    // the run codes give rate source F
    long sought = 0;                          // YYYYMM of the period

    // The lines of loan, the next loan read in loan-number order, or null when it got none;
    // next is where the search goes on (start at 0).
    const LoanLines* lines_of(const std::string& loan, std::size_t& next) const {
        if (next < loans.size() && loans[next].loan == loan) return &loans[next++];
        return nullptr;
    }
    // The entry of rows (no_lines) for loan, the next loan read in loan-number order,
    // or null when it has none; next is where the search goes on (start at 0).
    template <typename Row> static const Row* row_of(const std::vector<Row>& rows, const std::string& loan, std::size_t& next) {
        if (next < rows.size() && rows[next].first == loan) return &rows[next++];
        return nullptr;
    }
    // Whether the run rewrote the row of loan, the next loan read in loan-number order; next is
    // where the search goes on (start at 0).
    bool rewritten(std::string_view loan, std::size_t& next) const {
        if (next == rewritten_loans.size() || rewritten_loans[next] != loan) return false;
        ++next;
        return true;
    }
    // The VLR_K the run leaves in the row of loan, the next loan read in loan-number order,
    // which holds stored; next is where the search goes on (start at 0).
    double vlr_k_after(const std::string& loan, double stored, std::size_t& next) const {
        const auto* after = row_of(vlr_k_changed, loan, next);
        return after ? after->second : stored;
    }
};

// Reads the lines of the period's run in force; throws base::Error when the period has none.
Reference load_reference(db::Connection& connection, const payroll::Period& period, const std::string& codes);

// The line that a floor prints: "floor-NAME: LOANS loans in SECONDS s: RATE loans/s (NOTE)".
void print_floor(const std::string& name, long loans, double seconds, const std::string& note);

} // namespace trelm::bench

#endif // TRELM_BENCH_FLOOR_REFERENCE_H
