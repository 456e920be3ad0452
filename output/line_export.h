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
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "base/exact_sum.h"
#include "db/connection.h"
#include "record/run_store.h"

namespace trelm::output {

// CSV and JSON keep the exact values; a table for people shows money as base::money_text
// does, in fixed columns for lines (they are written as they are read) and measured ones for
// totals.
enum class ExportFormat { table, csv, json };

// Which lines to export; an empty field lets every value through.
struct LineFilter {
    std::string employee; // EMPLEADO, exactly
    std::string loan;     // N_PRESTAMO, exactly
    std::string code;     // Concepto, exactly
    bool accepts(const payroll::PostedLine& line) const;
};

// Told how many lines have been exported (or added into totals) so far: now and then while
// they are read, and once when all are.
using LineProgress = std::function<void(std::int64_t lines)>;

// Writes every line of the run that filter accepts to out, in loan-number and line order: CSV
// with a header row (PERIOD, RUN_ID, N_PRESTAMO, EMPLEADO, LINE_NO, Concepto, Valor, Origen,
// Factor), or a JSON array of objects with those keys. Answers the lines written; throws
// base::Error (a bad-input error when there is no such run).
std::int64_t export_lines(db::Connection& connection, std::int64_t run, ExportFormat format, std::ostream& out,
                          const LineFilter& filter = {}, const LineProgress& progress = {});

// What an accounting export rounds: nothing (the exact stored values), or each line to the
// currency's smallest unit, half away from zero on the exact value of the stored double.
struct ExportRounding {
    bool to_units = false; // round each line (the amounts of --cents)
    int decimals = 2;      // the currency's decimals
};

// The control of an accounting export in the currency's units: per concept code and for all
// the lines together, the entries, the sum of the lines each rounded to the units, and their
// exact sum, so that a journal of the rounded lines can be checked to balance and told how far
// it is from the record.
class UnitsControl {
  public:
    struct Row {
        std::int64_t entries = 0;
        std::int64_t units = 0; // the sum of the rounded lines, in units
        base::ExactSum exact;   // the exact sum of the lines
    };

    explicit UnitsControl(int decimals) : decimals_(decimals) {}
    // Adds the line, rounded to units; throws BadInput when the sums grow past what is counted exactly.
    void add(const payroll::PostedLine& line, std::int64_t units);

    int decimals() const { return decimals_; }
    const std::map<std::string, Row>& concepts() const { return concepts_; }
    const Row& all() const { return all_; }
    // The sum of the rounded lines as a double (exact: it is counted below 2^53 units).
    double rounded(const Row& row) const;
    // The exact total less the sum of the rounded lines, exactly, then its nearest double.
    double difference(const Row& row) const;

  private:
    int decimals_;
    std::map<std::string, Row> concepts_;
    Row all_;
};

// Writes every line of the run that filter accepts as export_lines does, with one more column
// after Valor: AMOUNT, the value rounded to the currency's smallest unit (decimals), written
// with exactly that many decimals. Each line written is added to control when one is given.
// Answers the lines written.
std::int64_t export_rounded_lines(db::Connection& connection, std::int64_t run, ExportFormat format, int decimals, std::ostream& out,
                                  const LineFilter& filter = {}, const LineProgress& progress = {}, UnitsControl* control = nullptr);

// Writes control in format: CSV with a header row (PERIOD, RUN_ID, SCOPE, Concepto, ENTRIES,
// TOTAL, EXACT_TOTAL, DIFFERENCE), one row per concept code (SCOPE "concept") and last the row
// of all the lines (SCOPE "all", Concepto empty); or a JSON object {"PERIOD", "RUN_ID",
// "concepts": [...], "all": {...}}. TOTAL is the sum of the rounded lines, EXACT_TOTAL the
// exact sum's nearest double, DIFFERENCE EXACT_TOTAL - TOTAL computed exactly.
void write_units_control(const UnitsControl& control, const std::string& period, std::int64_t run, ExportFormat format, std::ostream& out);

// The groups of a totals export.
enum class ExportGrouping {
    by_concept,   // per concept code
    by_employee,  // per employee and concept code: a payslip feed
    by_loan_type, // per loan type (MSP.TIPO of the loan as the run computed it: record/run_loan_types.h) and concept code
};

// Writes the totals of the lines of the run that filter accepts, one row per group in key
// order: CSV (PERIOD, RUN_ID, the group's key columns EMPLEADO or TIPO, Concepto, ENTRIES,
// TOTAL) or a JSON array of such objects. TOTAL is the exact sum of the values (its nearest
// double). With rounding.to_units, TOTAL is the sum of the lines each rounded to the
// currency's smallest unit, followed by EXACT_TOTAL (the exact sum's nearest double) and
// DIFFERENCE (EXACT_TOTAL - TOTAL, exactly, then its nearest double): how far a journal of
// the rounded lines is from the record. Per concept of every line of the run, unrounded, the
// totals are those the run stored (run_concept_totals), not added again from its lines.
// With rounding.to_units, each line added is also added to control when one is given.
// Per employee, the lines come sorted by employee and concept from the database and one group
// is open at a time, so that the memory needed does not grow with the run (a table reads them
// twice: its columns are measured first). Answers the rows written; throws base::Error.
std::int64_t export_totals(db::Connection& connection, std::int64_t run, ExportGrouping grouping, ExportFormat format,
                           const ExportRounding& rounding, std::ostream& out, const LineFilter& filter = {},
                           const LineProgress& progress = {}, UnitsControl* control = nullptr);

// Writes the list of runs, oldest first, with whether each is the one in force for its
// period: as an aligned table, as CSV (a header row and the keys of the JSON objects), or as a
// JSON array. Throws base::Error.
void list_runs_to(db::Connection& connection, ExportFormat format, std::ostream& out);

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
