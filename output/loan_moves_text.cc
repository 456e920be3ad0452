#include "output/loan_moves_text.h"

#include <algorithm>

#include "base/number_text.h"
#include "base/shown_text.h"
#include "output/explain_text.h"
#include "output/text_columns.h"

namespace trelm::output {
namespace {

using payroll::PostedLine;
using payroll::TraceRow;

void print_lines(std::ostream& out, const std::string& heading, const std::vector<PostedLine>& lines) {
    out << "  " << heading << ":";
    if (lines.empty()) out << " none";
    out << "\n";
    for (const PostedLine& line : lines)
        out << "    " << pad_right(std::to_string(line.line_no), 3) << pad_right(base::shown_text(line.concepto), 9)
            << pad_right(base::plain_decimal(line.valor), 22) << pad_right(base::shown_text(line.origen), 8)
            << base::plain_decimal(line.factor) << "\n";
}

} // namespace

void print_loan_moves(std::ostream& out, const payroll::LoanMoves& m) {
    out << "Loan " << base::shown_text(m.loan) << "\nBefore: " << base::shown_text(m.before.label)
        << "\nAfter:  " << base::shown_text(m.after.label) << "\n\nWhat moved:";
    if (m.changes.empty()) out << " no input";
    out << "\n";
    print_input_changes(out, m.changes);
    out << "\nLines posted (from each run's record):\n";
    print_lines(out, "before", m.before_lines);
    print_lines(out, "after", m.after_lines);

    out << "\nTraces, replayed from what each run kept (* marks a line that differs):\n";
    const std::vector<TraceRow> rows = payroll::align_traces(m.before_trace, m.after_trace);
    std::size_t width = 6;
    for (const TraceRow& row : rows)
        if (row.before) width = std::max(width, base::shown_text(*row.before).size());
    out << "    " << pad_right("before", width) << " | after\n";
    for (const TraceRow& row : rows)
        out << (row.same() ? "    " : "  * ") << pad_right(row.before ? base::shown_text(*row.before) : "", width) << " | "
            << (row.after ? base::shown_text(*row.after) : "") << "\n";
}

} // namespace trelm::output
