// Numbers and money as trelm writes them, in one place. Every amount a printer shows, every
// number of a CSV export and every number of a JSON document goes through one of these:
//
//   plain_decimal  the exact value: the shortest plain decimal that reads back as the same
//                  double, never an exponent ("100000", "0.0000015", "-12.5"); what CSV and
//                  the report's exact figures hold.
//   money_text     money as people read it, in every table, summary, prompt, report and chart:
//                  the exact value (of a double, or an exact sum: base/exact_sum.h) rounded
//                  once to the currency's decimals, half away from zero, the whole part grouped
//                  by thousands, zero as "0.00", a negative with a leading "-" ("706,666.67").
//   units_text     a count of the currency's smallest units as a plain decimal ("1234.57"):
//                  the rounded amounts of an accounting export.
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

#include "base/exact_sum.h"

namespace trelm::base {

// "inf", "-inf" or "nan" for a value that is not finite; nothing for a finite one.
std::optional<std::string_view> non_finite_word(double value);

// value as the shortest plain decimal text that reads back as the same double: "-12.5",
// "100000", "0.1".
std::string plain_decimal(double value);
// The same text appended to out, without a string of its own: for writers of many numbers.
void append_plain_decimal(std::string& out, double value);
// The same written at out, which has room for kPlainDecimalRoom bytes (the largest double takes
// 309 digits); answers the end of the text.
inline constexpr std::size_t kPlainDecimalRoom = 400;
char* write_plain_decimal(char* out, double value);

// The text of std::to_chars(value) appended to out, byte for byte: the shortest digits that
// read back as the same double, in fixed or scientific notation, whichever is shorter (fixed
// on a tie): "55780000", "1e+07", "-20614347.83", "0.1", "1.25e-05", "inf". A whole amount or
// one in cents, which most stored amounts are, is written without the general search.
void append_shortest(std::string& out, double value);
// The same written at out, which has room for kShortestRoom bytes; answers the end of the text.
inline constexpr std::size_t kShortestRoom = 32;
char* write_shortest(char* out, double value);

// The forms of a number that append_cents writes.
enum class CentsForm {
    plain,    // as append_plain_decimal: "667800", "1.5"
    shortest, // as append_shortest: "667800", "1e+07", "1.5"
    json,     // as the JSON library writes a double: "667800.0", "1.5", "0.0"
};

// The quick path of the writers above: appends value in form and answers true when it is a
// whole number or a number of cents of magnitude below 1e12 (not negative zero), which most
// stored amounts are; answers false and appends nothing for any other value, and for a whole
// number that the shortest form writes with an exponent. Such a value is the double nearest
// to cents / 100 (checked by that division, which rounds correctly), at least 1/200 of its
// spacing away from either midpoint to its neighbours, and a decimal of fewer digits lies
// farther from it than they do: the shortest digits that read back as it are those of cents
// with the trailing zeros of the fraction dropped, and a writer that searches a slightly
// narrower interval (as the JSON library's does) finds them too. A whole number is written in
// the shortest form only when fixed notation is not longer than scientific, which needs its
// digits up to the last nonzero one, a point when there are two or more, and "e+NN".
bool append_cents(std::string& out, double value, CentsForm form);
// The same written at out, which has room for kShortestRoom bytes: answers the end of the text,
// or nullptr for a value that takes the general way (and what is at out is not to be read).
char* write_cents(char* out, double value, CentsForm form);

// The decimals of the currency when no setting names them.
inline constexpr int kDefaultCurrencyDecimals = 2;

// The exact sum rounded once to decimals (0 to 18), half away from zero, grouped by thousands:
// 1234567.891 -> "1,234,567.89" at 2, 0 -> "0.00", -0.004 -> "0.00" (a value that rounds to
// zero shows without a sign), -2.5 -> "-3" at 0; "inf", "-inf", "nan" when not finite.
std::string money_text(const ExactSum& amount, int decimals);
// The exact value of the double, rounded the same way (never through a second rounding).
std::string money_text(double amount, int decimals);

// A count of the currency's units with the point placed for decimals, not grouped, for CSV and
// journals: 123457 at 2 -> "1234.57", -5 at 2 -> "-0.05", 0 -> "0.00".
std::string units_text(std::int64_t units, int decimals);

// 1234567 -> "1,234,567"; -1234 -> "-1,234".
std::string grouped(std::int64_t value);
// A run of decimal digits grouped by thousands, however long: "1234567" -> "1,234,567".
std::string grouped_digits(std::string_view digits);

// A number as a JSON document holds it: JSON has no infinity or NaN, so those travel as the
// strings "inf", "-inf" and "nan". Json is the JSON value type of the caller (this folder uses
// the standard library alone); it must be constructible from a double and from a string.
template <class Json> Json json_number(double value) {
    if (std::optional<std::string_view> word = non_finite_word(value)) return Json(std::string(*word));
    return Json(value);
}

} // namespace trelm::base

#endif // TRELM_BASE_NUMBER_TEXT_H
