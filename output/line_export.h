// `trelm export`: the posted lines of one run for accounting, as CSV or JSON, streamed from
// the database, each with its period, run, loan, employee and position; or their totals per
// concept; and the list of runs (`trelm runs`).
//
// Numbers are plain decimals that read back as the very same double (never 1e+05). A CSV
// text that a spreadsheet could run as a formula (csv_field) gets a leading ' so that it
// shows as text instead.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_OUTPUT_LINE_EXPORT_H
#define TRELM_OUTPUT_LINE_EXPORT_H

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "record/run_store.h"

namespace trelm::output {

enum class ExportFormat { csv, json };

// Which lines to export; an empty field lets every value through.
struct LineFilter {
    std::string employee; // EMPLEADO, exactly
    std::string loan;     // N_PRESTAMO, exactly
    std::string code;     // Concepto, exactly
    bool accepts(const payroll::PostedLine& line) const;
};

// Writes every line of the run that filter accepts to out, in loan-number and line order: CSV
// with a header row (PERIOD, RUN_ID, N_PRESTAMO, EMPLEADO, LINE_NO, Concepto, Valor, Origen,
// Factor), or a JSON array of objects with those keys. Answers the lines written; throws
// base::Error (a bad-input error when there is no such run).
std::int64_t export_lines(db::Connection& connection, std::int64_t run, ExportFormat format, std::ostream& out,
                          const LineFilter& filter = {});

// What an accounting export rounds: nothing (the exact stored values), or each line to the
// currency's smallest unit, half away from zero on the exact value of the stored double.
struct ExportRounding {
    bool to_units = false; // round each line (the amounts of --cents)
    int decimals = 2;      // the currency's decimals
};

// Writes every line of the run that filter accepts as export_lines does, with one more column
// after Valor: AMOUNT, the value rounded to the currency's smallest unit (rounding.decimals),
// written with exactly that many decimals. Answers the lines written.
std::int64_t export_rounded_lines(db::Connection& connection, std::int64_t run, ExportFormat format, int decimals, std::ostream& out,
                                  const LineFilter& filter = {});

// The groups of a totals export.
enum class ExportGrouping {
    by_concept,   // per concept code
    by_employee,  // per employee and concept code: a payslip feed
    by_loan_type, // per loan type (MSP.TIPO of the loan as the loan table holds it now) and concept code
};

// Writes the totals of the lines of the run that filter accepts, one row per group in key
// order: CSV (PERIOD, RUN_ID, the group's key columns EMPLEADO or TIPO, Concepto, ENTRIES,
// TOTAL) or a JSON array of such objects. TOTAL is the exact sum of the values (its nearest
// double). With rounding.to_units, TOTAL is the sum of the lines each rounded to the
// currency's smallest unit, followed by EXACT_TOTAL (the exact sum's nearest double) and
// DIFFERENCE (EXACT_TOTAL - TOTAL, exactly, then its nearest double): how far a journal of
// the rounded lines is from the record. Per concept of every line of the run, unrounded, the
// totals are those the run stored (run_concept_totals), not added again from its lines.
// Answers the rows written; throws base::Error.
std::int64_t export_totals(db::Connection& connection, std::int64_t run, ExportGrouping grouping, ExportFormat format,
                           const ExportRounding& rounding, std::ostream& out, const LineFilter& filter = {});

// Writes the list of runs, oldest first, with whether each is the one in force for its
// period: as an aligned table, or as a JSON array. Throws base::Error.
void list_runs_to(db::Connection& connection, bool json, std::ostream& out);

// A text as one CSV field: with a leading ' (inert in a spreadsheet) when it begins with a tab
// or a carriage return, or when its first character past any blanks (spaces, tabs, line
// breaks, the other blanks of Unicode, zero-width spaces) is =, +, -, @ or one of their
// full-width forms; then quoted (with quotes doubled) when it holds a comma, a quote or a
// line break, else as it is.
std::string csv_field(const std::string& text);
// The same field appended to out.
void append_csv_field(std::string& out, std::string_view text);

} // namespace trelm::output

#endif // TRELM_OUTPUT_LINE_EXPORT_H
