/*
 * Reads one run's RUN_NO_LINES rows back, grouped into counts or passed loan by loan to a
 * callback, taking text columns through a checked row.
 */
#include "record/run_no_line_loans.h"

#include "db/checked_row.h"
#include "db/schema.h"

namespace trelm::payroll {

std::vector<std::pair<std::string, std::int64_t>> run_no_line_counts(db::Connection& connection, std::int64_t run) {
    // No ORDER BY, so callers cannot rely on the order of the reasons; a run without rows gives an
    // empty vector.
    auto statement = connection.prepare("SELECT REASON, COUNT(*) FROM RUN_NO_LINES WHERE RUN_ID = ? GROUP BY REASON");
    statement->bind_integer(1, run);
    const db::TableDef& table = db::table_def("RUN_NO_LINES");
    std::vector<std::pair<std::string, std::int64_t>> counts;
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        row.set_label("RUN_ID " + std::to_string(run));
        // COUNT(*) is not a column of the table, so it is read from the statement directly.
        counts.emplace_back(row.text(0, "REASON"), std::get<std::int64_t>(statement->column(1)));
    }
    return counts;
}

void for_each_no_line_loan(db::Connection& connection, std::int64_t run, std::string_view reason_key,
                           const std::function<void(const std::string& loan)>& each) {
    auto statement =
        connection.prepare(std::string("SELECT N_PRESTAMO FROM RUN_NO_LINES WHERE RUN_ID = ? AND REASON = ? ORDER BY N_PRESTAMO") +
                           db::byte_order(connection));
    statement->bind_integer(1, run);
    statement->bind_text(2, reason_key);
    const db::TableDef& table = db::table_def("RUN_NO_LINES");
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        row.set_label("RUN_ID " + std::to_string(run));
        // The statement is still open here: on a server, another statement on this connection
        // first pulls the remaining rows into memory.
        each(row.text(0, "N_PRESTAMO"));
    }
}

} // namespace trelm::payroll
