// Two traces side by side: the lines they share stay on one row, and every other line is
// marked, with a line that changed on the row of the one it replaced.
#include "payroll/loan_moves.h"

#include <gtest/gtest.h>

namespace trelm::payroll {
namespace {

// Each row as "before|after" ("-" where a side has none), "=" after a row that is the same.
std::string rows_text(const std::vector<TraceRow>& rows) {
    std::string text;
    for (const TraceRow& row : rows)
        text += (row.before ? *row.before : "-") + "|" + (row.after ? *row.after : "-") + (row.same() ? "=" : "") + " ";
    return text;
}

TEST(AlignTraces, SharedLinesStayTogetherAndTheOthersAreMarked) {
    struct Case {
        std::vector<std::string> before, after;
        std::string rows;
    };
    const std::vector<Case> cases = {
        {{"a", "b", "c"}, {"a", "b", "c"}, "a|a= b|b= c|c= "},
        {{"a", "b", "c"}, {"a", "B", "c"}, "a|a= b|B c|c= "},
        {{"a", "c"}, {"a", "b", "c"}, "a|a= -|b c|c= "},
        {{"a", "b", "c"}, {"a", "c"}, "a|a= b|- c|c= "},
        {{"x", "a"}, {"a", "y"}, "x|- a|a= -|y "},
        {{}, {"a"}, "-|a "},
        {{"a"}, {}, "a|- "},
    };
    for (const Case& c : cases) EXPECT_EQ(rows_text(align_traces(c.before, c.after)), c.rows);
}

} // namespace
} // namespace trelm::payroll
