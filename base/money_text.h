// Amounts and counts as people read them, in every table, summary, prompt, report and chart
// trelm prints: thousands grouped by ",", the decimal point ".", the currency's decimals
// (2 unless the payroll's settings say otherwise), zero as "0.00", a negative with a leading
// "-". The amount shown is the exact value rounded once to those decimals, half away from
// zero (never the double rounded again). No locale is consulted. JSON and CSV carry the
// exact doubles instead (plain decimal text).
//
// Pure functions: callable from any thread.
#ifndef TRELM_BASE_MONEY_TEXT_H
#define TRELM_BASE_MONEY_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "base/exact_sum.h"

namespace trelm::base {

// The decimals of the currency when no setting names them.
inline constexpr int kDefaultCurrencyDecimals = 2;

// The exact sum rounded once to decimals (0 to 18): 1234567.891 -> "1,234,567.89",
// 0 -> "0.00", -0.004 -> "0.00", -2.345 -> "-2.35"; "inf", "-inf", "nan" when not finite.
std::string money_text(const ExactSum& amount, int decimals);
// The exact value of the double, rounded the same way.
std::string money_text(double amount, int decimals);
// A rounded decimal as money_text shows it.
std::string money_text(const RoundedDecimal& amount);

// A count of the currency's units with the point placed for decimals, not grouped, for CSV and
// journals: 123457 at 2 -> "1234.57", -5 at 2 -> "-0.05", 0 -> "0.00".
std::string units_text(std::int64_t units, int decimals);

// 1234567 -> "1,234,567"; -1234 -> "-1,234".
std::string count_text(std::int64_t count);
// A run of decimal digits grouped by thousands, however long: "1234567" -> "1,234,567".
std::string grouped_digits(std::string_view digits);

} // namespace trelm::base

#endif // TRELM_BASE_MONEY_TEXT_H
