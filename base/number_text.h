// Numbers and money as trelm writes them, in one place. Every amount a printer shows, every
// number of a CSV export and every number of a JSON document goes through one of these:
//
//   plain_decimal  the exact value: the shortest plain decimal that reads back as the same
//                  double, never an exponent ("100000", "0.0000015", "-12.5"); what CSV and
//                  the report's exact figures hold.
//   exact_money    the exact value as money: plain_decimal with at least two decimals and the
//                  whole part grouped by thousands ("1,234,567.89", "0.30000000000000004");
//                  the run summary's and the comparison's totals, which must not be rounded.
//   rounded_money  money rounded to cents and grouped ("706,666.67"), for the report's tables,
//                  which show the exact value beside it.
//   grouped        a whole number grouped by thousands ("1,234,567"): counts of loans, entries.
//   json_number    a number as a JSON document holds it.
//
// Not finite values (never a stored one) read "inf", "-inf" and "nan" in all of them. The
// thousands separator is always "," and the decimal point "."; no locale is consulted.
//
// Pure functions: callable from any thread.
#ifndef TRELM_BASE_NUMBER_TEXT_H
#define TRELM_BASE_NUMBER_TEXT_H

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelm::base {

// "inf", "-inf" or "nan" for a value that is not finite; nothing for a finite one.
std::optional<std::string_view> non_finite_word(double value);

// value as the shortest plain decimal text that reads back as the same double: "-12.5",
// "100000", "0.1".
std::string plain_decimal(double value);

// value exactly, as plain_decimal reads it, with at least two decimals and the whole part
// grouped by thousands: "1,234,567.89", "-0.125", "9,300,000,000,000,000,000.00". Negative
// zero shows as "0.00".
std::string exact_money(double value);

// value rounded to two decimals, grouped by thousands: 1234567.891 -> "1,234,567.89". A value
// that rounds to zero shows without a sign.
std::string rounded_money(double value);

// 1234567 -> "1,234,567"; -1234 -> "-1,234".
std::string grouped(std::int64_t value);
// A run of decimal digits grouped by thousands, however long: "1234567" -> "1,234,567".
std::string grouped_digits(std::string_view digits);

// A number as a JSON document holds it: JSON has no infinity or NaN, so those travel as the
// strings "inf", "-inf" and "nan". Json is the JSON value type of the caller (this folder uses
// the standard library alone); it must be constructible from a double and from a string.
template <class Json>
Json json_number(double value) {
    if (std::optional<std::string_view> word = non_finite_word(value)) return Json(std::string(*word));
    return Json(value);
}

} // namespace trelm::base

#endif // TRELM_BASE_NUMBER_TEXT_H
