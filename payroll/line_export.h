// `trelm export`: the posted lines of one run for accounting, as CSV or JSON, streamed from
// the database, each with its period, run, loan, employee and position; or their totals per
// concept; and the list of runs (`trelm runs`).
//
// Numbers are plain decimals that read back as the very same double (never 1e+05). A CSV
// text that begins with =, +, -, @, a tab or a carriage return gets a leading ' so that a
// spreadsheet shows it as text instead of running it as a formula.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_PAYROLL_LINE_EXPORT_H
#define TRELM_PAYROLL_LINE_EXPORT_H

#include <cstdint>
#include <ostream>
#include <string>

#include "db/connection.h"
#include "payroll/run_store.h"

namespace trelm::payroll {

enum class ExportFormat { csv, json };

// Which lines to export; an empty field lets every value through.
struct LineFilter {
    std::string employee; // EMPLEADO, exactly
    std::string loan;     // N_PRESTAMO, exactly
    std::string code;     // Concepto, exactly
    bool accepts(const PostedLine& line) const;
};

// Writes every line of the run that filter accepts to out, in loan-number and line order: CSV
// with a header row (PERIOD, RUN_ID, N_PRESTAMO, EMPLEADO, LINE_NO, Concepto, Valor, Origen,
// Factor), or a JSON array of objects with those keys. Answers the lines written; throws
// base::Error (a bad-input error when there is no such run).
std::int64_t export_lines(db::Connection& connection, std::int64_t run, ExportFormat format, std::ostream& out, const LineFilter& filter = {});

// Writes the totals per concept code of the lines of the run that filter accepts: CSV
// (PERIOD, RUN_ID, Concepto, ENTRIES, TOTAL) or a JSON array of such objects, in code order,
// the values added in loan and line order. Answers the concept codes written; throws base::Error.
std::int64_t export_concept_totals(db::Connection& connection, std::int64_t run, ExportFormat format, std::ostream& out,
                                   const LineFilter& filter = {});

// Writes the list of runs, oldest first, with whether each is the one in force for its
// period: as an aligned table, or as a JSON array. Throws base::Error.
void list_runs_to(db::Connection& connection, bool json, std::ostream& out);

// A text as one CSV field: with a leading ' when it begins with =, +, -, @, a tab or a
// carriage return (inert in a spreadsheet); then quoted (with quotes doubled) when it holds a
// comma, a quote or a line break, else as it is.
std::string csv_field(const std::string& text);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_LINE_EXPORT_H
