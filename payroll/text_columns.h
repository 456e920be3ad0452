// Aligned columns of the tables trelm prints for people (run summary, comparison, export
// totals, run list): padding a text to a width, and whole numbers grouped by thousands.
//
// Pure functions: callable from any thread.
#ifndef TRELM_PAYROLL_TEXT_COLUMNS_H
#define TRELM_PAYROLL_TEXT_COLUMNS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelm::payroll {

// text followed by spaces up to width characters (bytes); longer text is kept whole.
std::string pad_right(std::string text, std::size_t width);
// text preceded by spaces up to width characters (bytes); longer text is kept whole.
std::string pad_left(std::string text, std::size_t width);
// 1234567 -> "1,234,567"; -1234 -> "-1,234".
std::string grouped(std::int64_t value);
// A run of decimal digits grouped by thousands, however long: "1234567" -> "1,234,567".
std::string grouped_digits(std::string_view digits);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_TEXT_COLUMNS_H
