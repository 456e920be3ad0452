// `trelm compare BEFORE AFTER --loan L`: for one loan, each input that differs between what the
// two runs kept of it, the lines each posted (from their records), and the two calls replayed
// with the trace on, side by side with the lines that differ marked.
//
// Threads: uses the calling thread's reference-host session and the process-wide globals.
#ifndef TRELM_PAYROLL_LOAN_MOVES_H
#define TRELM_PAYROLL_LOAN_MOVES_H

#include <optional>
#include <string>
#include <vector>

#include "call/module_loader.h"
#include "db/connection.h"
#include "payroll/compare.h"
#include "record/input_changes.h"
#include "record/run_store.h"

namespace trelm::payroll {

struct LoanMoves {
    CompareSide before;
    CompareSide after;
    std::string loan;
    std::vector<InputChange> changes;     // every input that differs
    std::vector<PostedLine> before_lines; // what each run posted for the loan
    std::vector<PostedLine> after_lines;
    std::vector<std::string> before_trace; // each run's call replayed with the trace on; empty when
    std::vector<std::string> after_trace;  // the run did not settle the loan
};

// What moved for the loan between the sides' runs. Throws base::Error (bad input) when a side
// has no run, a run kept no inputs, or neither run settled the loan.
LoanMoves loan_moves(db::Connection& connection, const call::Module& module, const CompareSide& before, const CompareSide& after,
                     const std::string& loan);

// Two traces aligned line by line (their longest common run of lines kept together): each row
// the line of each side, or nothing where a side has none.
struct TraceRow {
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool same() const { return before && after && *before == *after; }
};
std::vector<TraceRow> align_traces(const std::vector<std::string>& before, const std::vector<std::string>& after);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_LOAN_MOVES_H
