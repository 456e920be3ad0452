// Money as people read it in the report's tables: rounded to two decimals, with thousands
// separators. The separator is always "," and the decimal point "."; no locale is consulted.
// (Whole numbers are grouped by text_columns.h; the exact stored value of an amount, which the
// report shows beside this one, is plain_decimal.h, and the run summary's exact amounts are
// money_text in run_summary.h.)
//
// Pure functions: callable from any thread.
#ifndef TRELM_PAYROLL_NUMBER_TEXT_H
#define TRELM_PAYROLL_NUMBER_TEXT_H

#include <string>

namespace trelm::payroll {

// 1234567.891 -> "1,234,567.89". A value that rounds to zero shows without a sign; inf, -inf
// and nan show as those words.
std::string money(double value);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_NUMBER_TEXT_H
