// Exact decimal numbers for the few computations that must not carry binary rounding: the day
// count, text-to-number conversion, and rounding a rate to a number of decimal places.
//
// A Decimal is sign × digits × 10^exponent with any number of digits, so sums and products
// of the values the calculation meets are exact. Conversion to REAL is correctly rounded
// (the double nearest the exact value); conversion from REAL goes through the shortest text
// that reads back as the same double, so 0.1 is the decimal 0.1 and not its binary expansion.
//
// Pure functions, no state: callable from any thread.
#ifndef TRELM_CALC_DECIMAL_H
#define TRELM_CALC_DECIMAL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/types.h"

namespace trelm::calc {

class Decimal {
  public:
    Decimal() = default; // zero
    static Decimal from_int(std::int64_t value);

    // A plain decimal number: blanks (space, tab) around it, an optional sign, digits with at
    // most one decimal point, at least one digit. Anything else ("", "abc", "1e3", "1,5") is
    // nullopt.
    static std::optional<Decimal> parse(std::string_view text);

    // The decimal of a finite REAL's shortest round-trip text; nullopt for NaN and infinities.
    static std::optional<Decimal> from_real(double value);

    // The double nearest this value (ties to even); ±inf beyond the REAL range, ±0 below it.
    double to_real() const;

    // Cut toward zero to a whole number (the integer part).
    Decimal truncated() const;

    // Rounded to a multiple of 10^-places, halves away from zero. REQUIRES: places >= 0.
    Decimal rounded(int places) const;

    // The integer part's low 8 bits in two's complement (a BYTE): 257 gives 1, -1 gives 255.
    std::uint8_t low_byte() const;

    // Decimal digits of the integer part, without sign and leading zeros ("0" for zero).
    std::string integer_digits() const;

    // The value as an integer when it is written without decimals in at most 15 digits
    // (within ±10^15, so that sums and products of a few of them stay exact); nullopt otherwise.
    std::optional<std::int64_t> small_integer() const;

    bool negative() const { return negative_ && !is_zero(); }
    bool is_zero() const;

    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);

  private:
    Decimal negated() const;

    bool negative_ = false;
    std::string digits_ = "0"; // most significant first, no leading zeros unless the value is 0
    int exponent_ = 0;         // value = digits × 10^exponent
};

// Text to number: a plain decimal number as Decimal::parse reads it; any other text is 0.
Decimal text_to_decimal(std::string_view text);

// Text to REAL by way of text_to_decimal.
double text_to_real(std::string_view text);

// A REAL rounded to `places` decimal places in exact decimal arithmetic, halves away from
// zero; NaN and infinities come back unchanged.
double round_real(double value, int places);

// The default text form of a REAL: the shortest digits that read back as the same double, in
// fixed notation, never an exponent ("100000", "0.5333333333333333", "0.0000005", "-0", "inf").
std::string real_text(double value);

// Period number of a year and a month: the integer parts, zero-filled to four and two digits,
// joined and read back as a number (2021 and 5 give 202105).
double period_number(const Decimal& year, const Decimal& month);

// The period number of a year and a month given as texts, each read as text_to_decimal reads
// it: period_number(text_to_decimal(year), text_to_decimal(month)). Plain digits, the form the
// period always has, are read without building the decimals: the index scan computes one for
// every lookup.
double period_number(std::string_view year, std::string_view month);

// The period number of a date's year and month, by the same rule, as the whole number it is
// (0 to 65,535,255). The index scan computes one for every row it reads, so this one is plain
// integer arithmetic: a DATE's year and month are whole and never negative. Inline: it is on
// the path of every row the scan reads.
inline std::int64_t whole_period_number(DATE date) {
    // Joining the zero-filled digits: the month takes two places, or three from 100 on (never
    // in a calendar date, so that case is kept off the common path).
    const std::int64_t year = DATE_year(date);
    const std::int64_t month = date.month;
    if (month >= 100) [[unlikely]]
        return year * 1000 + month;
    return year * 100 + month;
}

} // namespace trelm::calc

#endif // TRELM_CALC_DECIMAL_H
