// `trelm explain` for people: what one loan's call did, from the explanations of
// payroll/explain.h; amounts are exact plain decimals, texts escaped for a terminal.
//
// Threads: pure functions over the explanation.
#ifndef TRELM_OUTPUT_EXPLAIN_TEXT_H
#define TRELM_OUTPUT_EXPLAIN_TEXT_H

#include <ostream>
#include <string>
#include <vector>

#include "call/effects.h"
#include "payroll/explain.h"

namespace trelm::output {

// The explanation: the loan, the trace lines, the entries and the loan row.
void print_explanation(std::ostream& out, const payroll::Explanation& explanation, const payroll::Period& period, const std::string& codes);

// The replay of a run's loan: the trace, the lines posted (from the record) beside the replay,
// and whether they agree.
void print_run_explanation(std::ostream& out, const payroll::RunExplanation& explanation);

// The loan as the period's lines in force settled it beside a call of it now: whether the
// lines differ and which inputs moved.
void print_period_explanation(std::ostream& out, const payroll::PeriodExplanation& explanation, const payroll::Period& period,
                              const std::string& codes);

// The effects of the call as CSV, for a spreadsheet: a header row (section,item,name,value)
// and one row per value of their JSON form (call::effects_to_json), in its order. section is
// the JSON key (TAB_N, MSP, RRU, sql, balance_requests, prompts); item the place in a list,
// from 1 (empty for MSP); name the key within an entry (Concepto, Valor, Origen, Factor;
// VLR_K, rewritten; empty for a list of texts). Values are those of the JSON, exact: numbers as
// it writes them (a non-finite one as its text inf, -inf or nan), true or false, texts guarded
// as csv_field guards them. A list with nothing in it has no row.
void write_effects_csv(std::ostream& out, const call::Effects& effects);

// Each input that moved, one a line: its kind, table and field, before and after.
void print_input_changes(std::ostream& out, const std::vector<payroll::InputChange>& changes);

} // namespace trelm::output

#endif // TRELM_OUTPUT_EXPLAIN_TEXT_H
