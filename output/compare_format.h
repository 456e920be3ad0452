// The comparison of two sides of posted lines (compare.h) in the three forms `trelm compare`
// prints: an aligned table for people, with amounts as people read them (base/number_text.h), and
// CSV and JSON for programs, with the exact totals' nearest doubles as plain decimals
// (plain_decimal.h); CSV texts are made inert for spreadsheets (csv_field).
//
// Pure functions over the comparison: callable from any thread.
#ifndef TRELM_OUTPUT_COMPARE_FORMAT_H
#define TRELM_OUTPUT_COMPARE_FORMAT_H

#include <ostream>

#include <nlohmann/json.hpp>

#include "payroll/compare.h"

namespace trelm::output {

// Per concept: entries and totals of each side and the difference; then the loans listed,
// largest change first, and how many were not listed; amounts rounded to the currency's
// decimals.
void print_comparison(std::ostream& out, const payroll::Comparison& comparison, int decimals);

// CSV with a header row: one row per concept code (kind "concept", loan columns empty), then
// one row per listed loan and concept code of either side (kind "loan"):
// kind,loan,employee,change,Concepto,before_entries,after_entries,before,after,difference.
void write_comparison_csv(std::ostream& out, const payroll::Comparison& comparison);

// The comparison as JSON: "before"/"after" sides, "concepts", the loan counts and "loans".
nlohmann::ordered_json comparison_json(const payroll::Comparison& comparison);

} // namespace trelm::output

#endif // TRELM_OUTPUT_COMPARE_FORMAT_H
