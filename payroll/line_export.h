// `trelm export`: the posted lines of one run as CSV or JSON, streamed from the database, with
// loan and employee; and the list of runs (`trelm runs`).
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_PAYROLL_LINE_EXPORT_H
#define TRELM_PAYROLL_LINE_EXPORT_H

#include <cstdint>
#include <ostream>
#include <string>

#include "db/connection.h"

namespace trelm::payroll {

enum class ExportFormat { csv, json };

// Writes every line of the run to out, in loan-number and line order: CSV with a header row
// (RUN_ID, N_PRESTAMO, EMPLEADO, LINE_NO, Concepto, Valor, Origen, Factor), or a JSON array of
// objects with those keys. Numbers are written as the shortest text that reads back as the
// same double. Answers the lines written; throws DbError.
std::int64_t export_lines(db::Connection& connection, std::int64_t run, ExportFormat format, std::ostream& out);

// Writes the list of runs, oldest first, with whether each is the one in force for its
// period: as an aligned table, or as a JSON array. Throws DbError.
void list_runs_to(db::Connection& connection, bool json, std::ostream& out);

// A text as one CSV field: quoted (with quotes doubled) when it holds a comma, a quote or a
// line break, else as it is.
std::string csv_field(const std::string& text);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_LINE_EXPORT_H
