#include "payroll/loan_moves.h"

#include <algorithm>

#include "base/error.h"
#include "db/column_type.h"
#include "payroll/replay.h"
#include "record/kept_inputs.h"

namespace trelm::payroll {
namespace {

struct Side {
    KeptRun run;
    std::optional<KeptLoan> loan;
};

Side read_side(db::Connection& connection, const CompareSide& side, const std::string& loan) {
    if (side.run == 0)
        throw base::Error(base::ErrorKind::bad_input, side.label + " has no run: what moved for a loan is read from two runs");
    Side s;
    s.run = read_kept_run(connection, side.run);
    s.loan = read_kept_loan(connection, side.run, loan);
    return s;
}

std::vector<std::string> replayed_trace(const call::Module& module, const Side& side) {
    if (!side.loan) return {};
    return replay_loan(module, side.run, *side.loan, ReplayTrace::on).rru;
}

} // namespace

LoanMoves loan_moves(db::Connection& connection, const call::Module& module, const CompareSide& before, const CompareSide& after,
                     const std::string& loan) {
    const Side b = read_side(connection, before, loan);
    const Side a = read_side(connection, after, loan);
    if (!b.loan && !a.loan)
        throw base::Error(base::ErrorKind::bad_input,
                          "neither " + before.label + " nor " + after.label + " settled a loan N_PRESTAMO " + db::quote_value(loan));
    LoanMoves moves;
    moves.before = before;
    moves.after = after;
    moves.loan = loan;
    moves.changes = input_changes(b.run, b.loan ? &*b.loan : nullptr, a.run, a.loan ? &*a.loan : nullptr);
    moves.before_lines = loan_lines(connection, before.run, loan);
    moves.after_lines = loan_lines(connection, after.run, loan);
    moves.before_trace = replayed_trace(module, b);
    moves.after_trace = replayed_trace(module, a);
    return moves;
}

std::vector<TraceRow> align_traces(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    // Longest common subsequence, by the table of its lengths from the ends (traces are short).
    const std::size_t n = before.size(), m = after.size();
    std::vector<std::vector<std::size_t>> common(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            common[i][j] = before[i] == after[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    std::vector<TraceRow> rows;
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && before[i] == after[j]) {
            rows.push_back({before[i++], after[j++]});
        } else if (i < n && j < m && common[i + 1][j + 1] == common[i][j]) {
            // Neither line is common and passing both loses nothing: they stand on one row, as a line that changed.
            rows.push_back({before[i++], after[j++]});
        } else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) {
            rows.push_back({before[i++], std::nullopt});
        } else {
            rows.push_back({std::nullopt, after[j++]});
        }
    }
    return rows;
}

} // namespace trelm::payroll
