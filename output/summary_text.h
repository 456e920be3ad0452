// A run's summary (payroll/run_summary.h) as people and programs read it: the aligned table on
// the console and the JSON document of --format json.
//
// Threads: pure functions over the summary.
#ifndef TRELM_OUTPUT_SUMMARY_TEXT_H
#define TRELM_OUTPUT_SUMMARY_TEXT_H

#include <ostream>

#include <nlohmann/json.hpp>

#include "payroll/run_summary.h"

namespace trelm::output {

// Which loans without lines the table lists.
enum class LoanList {
    examples, // the first kExamples of each reason, with where to see them all
    all,      // every one (a past run's summary, `trelm runs show`)
};

// The summary as an aligned table for people, amounts rounded to the summary's decimals
// (base/number_text.h); every loan without lines is listed with LoanList::all, else the
// first kExamples of each reason, with the command that lists them all: for a stored run,
// `trelm runs show` on db (the --db target as connection.describe() gives it), quoted for the
// shell.
void print_summary(std::ostream& out, const payroll::RunSummary& summary, LoanList loans = LoanList::examples, const std::string& db = "");

// The summary as CSV, exact values: a header row (kind, Concepto, entries, total,
// in_force_entries, in_force_total, difference, loan, detail), then a "concept" row per concept
// code and an "all" row (Concepto empty) beside the lines in force before; a "no_line" row per
// loan without lines (detail: the reason's key) and a "prompt" row per prompt listed (detail:
// its text).
void write_summary_csv(std::ostream& out, const payroll::RunSummary& summary);

// The summary as JSON, every loan without lines listed.
nlohmann::ordered_json summary_json(const payroll::RunSummary& summary);

// The same document, with the members of more added at its end, written to out as its dump
// with an indent of 2 (and a newline) would be, byte for byte, but without building the lists
// of loans without lines into it: each loan number is written as it comes, so that a run of
// millions of loans writes its JSON summary in the memory of a small one. Invalid UTF-8 in a
// text is replaced, as the dump would with error_handler_t::replace.
void write_summary_json(std::ostream& out, const payroll::RunSummary& summary,
                        const nlohmann::ordered_json& more = nlohmann::ordered_json::object());

} // namespace trelm::output

#endif // TRELM_OUTPUT_SUMMARY_TEXT_H
