#include "calc/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <system_error>

namespace trelm::calc {
namespace {

// Magnitudes are digit strings, most significant first, without leading zeros ("0" for zero).

void strip_leading_zeros(std::string& digits) {
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        digits = "0";
    } else if (first > 0) {
        digits.erase(0, first);
    }
}

int compare_magnitudes(const std::string& x, const std::string& y) {
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    const int c = x.compare(y);
    return (c > 0) - (c < 0);
}

std::string add_magnitudes(const std::string& x, const std::string& y) {
    std::string sum;
    sum.reserve(std::max(x.size(), y.size()) + 1);
    int carry = 0;
    for (std::size_t i = 0; i < x.size() || i < y.size() || carry; ++i) {
        int d = carry;
        if (i < x.size()) d += x[x.size() - 1 - i] - '0';
        if (i < y.size()) d += y[y.size() - 1 - i] - '0';
        sum.push_back(static_cast<char>('0' + d % 10));
        carry = d / 10;
    }
    std::reverse(sum.begin(), sum.end());
    strip_leading_zeros(sum);
    return sum;
}

// REQUIRES: x >= y.
std::string subtract_magnitudes(const std::string& x, const std::string& y) {
    std::string difference;
    difference.reserve(x.size());
    int borrow = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        int d = (x[x.size() - 1 - i] - '0') - borrow;
        if (i < y.size()) d -= y[y.size() - 1 - i] - '0';
        borrow = d < 0;
        if (d < 0) d += 10;
        difference.push_back(static_cast<char>('0' + d));
    }
    std::reverse(difference.begin(), difference.end());
    strip_leading_zeros(difference);
    return difference;
}

std::string multiply_magnitudes(const std::string& x, const std::string& y) {
    std::string product(x.size() + y.size(), '\0'); // little-endian digit values while summing
    for (std::size_t i = 0; i < x.size(); ++i) {
        int carry = 0;
        const int xd = x[x.size() - 1 - i] - '0';
        for (std::size_t j = 0; j < y.size() || carry; ++j) {
            int d = product[i + j] + carry;
            if (j < y.size()) d += xd * (y[y.size() - 1 - j] - '0');
            product[i + j] = static_cast<char>(d % 10);
            carry = d / 10;
        }
    }
    for (char& c : product) c = static_cast<char>(c + '0');
    std::reverse(product.begin(), product.end());
    strip_leading_zeros(product);
    return product;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kLargestExactPower = static_cast<int>(std::size(kExactPowersOfTen)) - 1;

// The whole number that at most 15 decimal digits spell, which a double holds exactly.
double small_whole(std::string_view digits) {
    std::uint64_t whole = 0;
    for (char c : digits) whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    return static_cast<double>(whole);
}

// digits × 10^exponent as the double nearest it, when both the digits' whole number and the
// power of ten are exact doubles: then one multiplication or division, correctly rounded, is
// that nearest double. nullopt otherwise.
std::optional<double> exact_small_real(std::string_view digits, int exponent) {
    if (digits.size() > 15 || exponent < -kLargestExactPower || exponent > kLargestExactPower) return std::nullopt;
    const double whole = small_whole(digits);
    return exponent < 0 ? whole / kExactPowersOfTen[-exponent] : whole * kExactPowersOfTen[exponent];
}

// Zero-filled to `width` characters as a formatted integer: a negative value keeps its sign in
// front and the zeros after it ("-005"); a wider value is not cut.
std::string zero_filled(const Decimal& whole, std::size_t width) {
    std::string digits = whole.integer_digits();
    const bool negative = whole.negative();
    const std::size_t room = negative ? (width > 0 ? width - 1 : 0) : width;
    if (digits.size() < room) digits.insert(0, room - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

// The value of a text of at most max_digits digits with blanks around them, as parse reads
// such a text; nullopt for any other text.
std::optional<std::uint64_t> plain_digits(std::string_view text, std::size_t max_digits) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    if (text.empty() || text.size() > max_digits) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

} // namespace

Decimal Decimal::from_int(std::int64_t value) {
    Decimal d;
    const bool negative = value < 0;
    // Magnitude through unsigned arithmetic, so that INT64_MIN has one too.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    d.digits_ = std::to_string(magnitude);
    d.negative_ = negative;
    return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    text = text.substr(begin, end - begin);

    Decimal d;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        d.negative_ = text[0] == '-';
        text.remove_prefix(1);
    }
    std::string& digits = d.digits_;
    digits.clear();
    int fraction_digits = 0;
    bool seen_point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            if (seen_point) ++fraction_digits;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits.empty()) return std::nullopt;
    strip_leading_zeros(digits);
    d.exponent_ = -fraction_digits;
    if (d.is_zero()) return Decimal{};
    return d;
}

std::optional<Decimal> Decimal::from_real(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    // Shortest scientific form: [-]d[.ddd]e±xx
    const auto e = text.find('e');
    const std::string_view mantissa = text.substr(0, e);
    int exponent = 0;
    const std::string_view exponent_text = text.substr(e + 1);
    const char* exponent_begin = exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0);
    std::from_chars(exponent_begin, exponent_text.data() + exponent_text.size(), exponent);

    auto d = parse(mantissa);
    if (!d) return std::nullopt; // not reached: to_chars always gives a plain mantissa
    if (!d->is_zero()) d->exponent_ += exponent;
    return d;
}

double Decimal::to_real() const {
    if (is_zero()) return negative_ ? -0.0 : 0.0;
    if (const std::optional<double> exact = exact_small_real(digits_, exponent_)) return negative_ ? -*exact : *exact;
    const std::string text = (negative_ ? "-" : "") + digits_ + "e" + std::to_string(exponent_);
    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the REAL range: overflow when the value is at least 1, underflow otherwise.
        const bool large = static_cast<long>(digits_.size()) + exponent_ > 0;
        value = large ? HUGE_VAL : 0.0;
        if (negative_) value = -value;
    }
    return value;
}

Decimal Decimal::truncated() const {
    if (exponent_ >= 0) return *this;
    Decimal d;
    d.digits_ = integer_digits();
    d.negative_ = negative_;
    if (d.is_zero()) return Decimal{};
    return d;
}

Decimal Decimal::rounded(int places) const {
    if (exponent_ >= -places) return *this;
    const std::size_t dropped = static_cast<std::size_t>(-places - exponent_);
    std::string kept = dropped < digits_.size() ? digits_.substr(0, digits_.size() - dropped) : "0";
    // Exact value: a first dropped digit of 5 or more means at least half a step.
    const char first_dropped = dropped <= digits_.size() ? digits_[digits_.size() - dropped] : '0';
    strip_leading_zeros(kept);
    if (first_dropped >= '5') kept = add_magnitudes(kept, "1");
    Decimal d;
    d.digits_ = kept;
    d.exponent_ = -places;
    d.negative_ = negative_;
    if (d.is_zero()) return Decimal{};
    return d;
}

std::uint8_t Decimal::low_byte() const {
    // A whole number's low 8 bits are those of its two's complement form.
    if (const std::optional<std::int64_t> whole = small_integer()) return static_cast<std::uint8_t>(static_cast<std::uint64_t>(*whole));
    unsigned remainder = 0;
    for (char c : integer_digits()) remainder = (remainder * 10 + static_cast<unsigned>(c - '0')) % 256;
    if (negative()) remainder = (256 - remainder) % 256;
    return static_cast<std::uint8_t>(remainder);
}

std::string Decimal::integer_digits() const {
    if (exponent_ >= 0) {
        if (is_zero()) return "0";
        return digits_ + std::string(static_cast<std::size_t>(exponent_), '0');
    }
    const std::size_t fraction = static_cast<std::size_t>(-exponent_);
    if (fraction >= digits_.size()) return "0";
    std::string whole = digits_.substr(0, digits_.size() - fraction);
    strip_leading_zeros(whole);
    return whole;
}

std::optional<std::int64_t> Decimal::small_integer() const {
    if (exponent_ != 0 || digits_.size() > 15) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(small_whole(digits_));
    return negative_ ? -whole : whole;
}

bool Decimal::is_zero() const { return digits_ == "0"; }

Decimal Decimal::negated() const {
    Decimal d = *this;
    d.negative_ = !negative_ && !is_zero();
    return d;
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    const int exponent = std::min(a.exponent_, b.exponent_);
    std::string x = a.digits_;
    std::string y = b.digits_;
    if (!a.is_zero()) x.append(static_cast<std::size_t>(a.exponent_ - exponent), '0');
    if (!b.is_zero()) y.append(static_cast<std::size_t>(b.exponent_ - exponent), '0');

    Decimal sum;
    sum.exponent_ = exponent;
    if (a.negative_ == b.negative_) {
        sum.digits_ = add_magnitudes(x, y);
        sum.negative_ = a.negative_;
    } else if (compare_magnitudes(x, y) >= 0) {
        sum.digits_ = subtract_magnitudes(x, y);
        sum.negative_ = a.negative_;
    } else {
        sum.digits_ = subtract_magnitudes(y, x);
        sum.negative_ = b.negative_;
    }
    if (sum.is_zero()) return Decimal{};
    return sum;
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + b.negated(); }

Decimal operator*(const Decimal& a, const Decimal& b) {
    if (a.is_zero() || b.is_zero()) return Decimal{};
    Decimal product;
    product.digits_ = multiply_magnitudes(a.digits_, b.digits_);
    product.exponent_ = a.exponent_ + b.exponent_;
    product.negative_ = a.negative_ != b.negative_;
    return product;
}

Decimal text_to_decimal(std::string_view text) { return Decimal::parse(text).value_or(Decimal{}); }

double text_to_real(std::string_view text) {
    // Plain digits, the form these texts mostly have, are a whole number that a double holds
    // exactly.
    if (const std::optional<std::uint64_t> whole = plain_digits(text, 15)) return static_cast<double>(*whole);
    return text_to_decimal(text).to_real();
}

namespace {

// round_real by double arithmetic alone, when that is sure to give its answer; nullopt when
// only the digits can tell. The value's shortest decimal lies within half an ulp of it, so
// scaled by 10^places it differs from the double product magnitude × 10^places by at most 2^-52
// of that product. Where the product is farther than that from a half-step, both round to the
// same whole number M, and the answer is M / 10^places: one correctly rounded division of exact
// doubles, the double nearest the rounded decimal, as reading its digits gives. That holds too
// when the decimal has no more than `places` decimals and comes back unchanged: it is then M /
// 10^places itself, and the value is the double nearest it.
std::optional<double> round_real_by_doubles(double value, int places) {
    if (places < 0 || places > kLargestExactPower) return std::nullopt;
    const double scale = kExactPowersOfTen[places];
    const double scaled = std::fabs(value) * scale;
    if (!(scaled < 0x1p52)) return std::nullopt;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole; // exact: whole is 0 or in the binade of scaled
    const double margin = scaled * 0x1p-50 + 0x1p-1000;
    if (std::fabs(fraction - 0.5) <= margin) return std::nullopt;
    const double rounded = fraction < 0.5 ? whole : whole + 1.0;
    if (rounded == 0.0) return 0.0;
    const double result = rounded / scale;
    return value < 0.0 ? -result : result;
}

} // namespace

double round_real(double value, int places) {
    // The same rounding as Decimal::from_real(value)->rounded(places).to_real(), without a heap
    // allocation: each deduction line rounds its rate, so this runs a few times for every loan.
    if (!std::isfinite(value)) return value;
    if (value == 0.0) return 0.0; // -0 too: its digits are all zero
    if (const std::optional<double> quick = round_real_by_doubles(value, places)) return *quick;
    char text[48];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    // Shortest scientific form: [-]d[.ddd]e±xx, with digit i weighing 10^(exponent - i).
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[24];
    int count = 0;
    for (; p < written.ptr && *p != 'e'; ++p) {
        if (*p != '.') digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + (p[1] == '+' ? 2 : 1), written.ptr, exponent);
    if (count == 1 && digits[0] == '0') return 0.0;

    // Digits weighing 10^-places or more are kept; the first one dropped decides the rounding
    // (the decimal is exact, so 5 or more is at least half a step: away from zero).
    const int kept = exponent + places + 1;
    if (kept >= count) return value;
    if (kept < 0) return 0.0;
    char result[48];
    int length = 0;
    if (negative) result[length++] = '-';
    result[length++] = '0'; // room for a carry out of the leading digit
    for (int i = 0; i < kept; ++i) result[length++] = digits[i];
    if (digits[kept] >= '5') {
        int i = length - 1;
        while (result[i] == '9') result[i--] = '0';
        ++result[i];
    }
    const int end = length;
    result[length++] = 'e';
    result[length++] = '-';
    const auto tail = std::to_chars(result + length, result + sizeof result, places);
    double rounded = 0.0;
    std::from_chars(result, tail.ptr, rounded);
    return std::all_of(result + (negative ? 1 : 0), result + end, [](char c) { return c == '0'; }) ? 0.0 : rounded;
}

std::string real_text(double value) {
    // The longest fixed form of a double (the smallest subnormal) has 327 characters.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

double period_number(const Decimal& year, const Decimal& month) {
    return text_to_real(zero_filled(year.truncated(), 4) + zero_filled(month.truncated(), 2));
}

double period_number(std::string_view year, std::string_view month) {
    // Up to 9 digits of year and 6 of month the joined number stays below 2^53, so it is a
    // double exactly, as the joined text reads back.
    const std::optional<std::uint64_t> whole_year = plain_digits(year, 9);
    const std::optional<std::uint64_t> whole_month = plain_digits(month, 6);
    if (!whole_year || !whole_month) return period_number(text_to_decimal(year), text_to_decimal(month));
    // The month's zero-filled digits take two places, or as many as it has from 100 on.
    std::uint64_t places = 100;
    while (places <= *whole_month) places *= 10;
    return static_cast<double>(*whole_year * places + *whole_month);
}

} // namespace trelm::calc
