#include "base/exact_sum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace trelm::base {
namespace {

// The fixed point's lowest bit weighs 2^-1074.
constexpr int kLowestExponent = -1074;

using Digits = std::vector<std::uint32_t>;

bool all_zero(const Digits& digits) {
    for (std::uint32_t d : digits)
        if (d) return false;
    return true;
}

bool bit(const Digits& digits, int position) {
    const auto slot = static_cast<std::size_t>(position >> 5);
    return slot < digits.size() && ((digits[slot] >> (position & 31)) & 1u);
}

std::uint64_t digit_at(const Digits& digits, std::size_t slot) { return slot < digits.size() ? digits[slot] : 0; }

// Bits position to position + count - 1 (position 0 or above, count at most 63), as an integer.
std::uint64_t bits_at(const Digits& digits, int position, int count) {
    const auto slot = static_cast<std::size_t>(position >> 5);
    const int shift = position & 31;
    const std::uint64_t low = digit_at(digits, slot) | (digit_at(digits, slot + 1) << 32);
    const std::uint64_t high = digit_at(digits, slot + 2);
    const std::uint64_t out = (low >> shift) | (shift ? high << (64 - shift) : 0);
    return out & ((std::uint64_t{1} << count) - 1);
}

// Whether any bit below position is set.
bool any_below(const Digits& digits, int position) {
    const auto whole = static_cast<std::size_t>(position >> 5);
    for (std::size_t i = 0; i < whole && i < digits.size(); ++i)
        if (digits[i]) return true;
    for (int p = static_cast<int>(whole) * 32; p < position; ++p)
        if (bit(digits, p)) return true;
    return false;
}

// The position of the highest set bit; -1 for zero.
int top_bit(const Digits& digits) {
    for (std::size_t i = digits.size(); i-- > 0;)
        if (digits[i]) return static_cast<int>(i) * 32 + 31 - std::countl_zero(digits[i]);
    return -1;
}

void multiply(Digits& digits, std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& d : digits) {
        const std::uint64_t product = std::uint64_t{d} * factor + carry;
        d = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry) digits.push_back(static_cast<std::uint32_t>(carry));
}

void add_one_at(Digits& digits, int position) {
    std::uint64_t carry = std::uint64_t{1} << (position & 31);
    for (auto slot = static_cast<std::size_t>(position >> 5); carry; ++slot) {
        if (slot == digits.size()) digits.push_back(0);
        const std::uint64_t sum = std::uint64_t{digits[slot]} + carry;
        digits[slot] = static_cast<std::uint32_t>(sum);
        carry = sum >> 32;
    }
}

// digits >> count.
Digits shifted_right(const Digits& digits, int count) {
    const auto slots = static_cast<std::size_t>(count >> 5);
    const int shift = count & 31;
    Digits out;
    for (std::size_t i = slots; i < digits.size(); ++i) {
        std::uint64_t value = digits[i] >> shift;
        if (shift && i + 1 < digits.size()) value |= std::uint64_t{digits[i + 1]} << (32 - shift);
        out.push_back(static_cast<std::uint32_t>(value));
    }
    return out;
}

// Divides digits by divisor in place; answers the remainder.
std::uint32_t divide(Digits& digits, std::uint32_t divisor) {
    std::uint64_t rest = 0;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const std::uint64_t current = (rest << 32) | digits[i];
        digits[i] = static_cast<std::uint32_t>(current / divisor);
        rest = current % divisor;
    }
    return static_cast<std::uint32_t>(rest);
}

std::string decimal_digits(Digits digits) {
    std::string out;
    while (!all_zero(digits)) {
        std::uint32_t chunk = divide(digits, 1000000000u);
        for (int i = 0; i < 9; ++i, chunk /= 10) out.insert(out.begin(), static_cast<char>('0' + chunk % 10));
    }
    const std::size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

ExactSum exact_sum_of(const std::vector<double>& values) {
    ExactSum out;
    for (double v : values) out.add(v);
    return out;
}

void check_decimals(int decimals) {
    if (decimals < 0 || decimals > 18) throw std::invalid_argument("decimals must be 0 to 18, not " + std::to_string(decimals));
}

} // namespace

void ExactSum::add_non_finite(double value) {
    if (std::isnan(value) || std::isnan(non_finite_))
        non_finite_ = std::numeric_limits<double>::quiet_NaN();
    else if (non_finite_ == 0.0)
        non_finite_ = value;
    else if (non_finite_ != value)
        non_finite_ = std::numeric_limits<double>::quiet_NaN();
}

void ExactSum::settle() {
    std::int64_t carry = 0;
    for (int i = 0; i + 1 < kSlots; ++i) {
        const std::int64_t value = digits_[i] + carry;
        digits_[i] = value & 0xffffffff;
        carry = value >> 32; // arithmetic: a negative slot borrows from the next
    }
    digits_[kSlots - 1] += carry;
    unsettled_ = 0;
}

ExactSum& ExactSum::operator+=(const ExactSum& other) {
    ExactSum settled = other;
    settled.settle();
    settle();
    for (int i = 0; i < kSlots; ++i) digits_[i] += settled.digits_[i];
    settle();
    if (settled.non_finite_ != 0.0) add_non_finite(settled.non_finite_);
    return *this;
}

ExactSum& ExactSum::operator-=(const ExactSum& other) {
    ExactSum settled = other;
    settled.settle();
    settle();
    for (int i = 0; i < kSlots; ++i) digits_[i] -= settled.digits_[i];
    settle();
    if (settled.non_finite_ != 0.0) add_non_finite(-settled.non_finite_);
    return *this;
}

std::vector<std::uint32_t> ExactSum::magnitude(bool& negative) const {
    ExactSum copy = *this;
    copy.settle();
    negative = copy.digits_[kSlots - 1] < 0;
    if (negative) {
        for (std::int64_t& d : copy.digits_) d = -d;
        copy.settle();
    }
    Digits out(kSlots);
    for (int i = 0; i < kSlots; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(copy.digits_[i]);
    return out;
}

namespace {

// What lies below the lowest digit of a value being rounded: nothing, or a nonzero fraction of it.
enum class Below { nothing, more };

// The double nearest digits * 2^lowest_exponent (plus a nonzero fraction of the lowest bit
// when below is more), ties to even; lowest_exponent is -1074 or lower.
double nearest_double(const Digits& digits, int lowest_exponent, Below below, bool negative) {
    const int top = top_bit(digits);
    if (top < 0) return negative ? -0.0 : 0.0;
    // The lowest bit kept: 53 bits down from the top, but none below 2^-1074 (subnormals).
    const int low = std::max(top - 52, kLowestExponent - lowest_exponent);
    std::uint64_t significand = bits_at(digits, low, top - low + 1);
    if (low > 0) {
        const bool half = bit(digits, low - 1);
        if (half && (below == Below::more || any_below(digits, low - 1) || (significand & 1u))) ++significand;
    }
    const double out = std::ldexp(static_cast<double>(significand), low + lowest_exponent);
    return negative ? -out : out;
}

std::uint32_t power_of_ten(int decimals) {
    std::uint32_t out = 1;
    for (int i = 0; i < decimals; ++i) out *= 10;
    return out;
}

} // namespace

double ExactSum::value() const {
    if (non_finite_ != 0.0) return non_finite_;
    bool negative = false;
    const Digits digits = magnitude(negative);
    return top_bit(digits) < 0 ? 0.0 : nearest_double(digits, kLowestExponent, Below::nothing, negative);
}

ExactSum ExactSum::scaled(int decimals) const {
    check_decimals(decimals);
    ExactSum out = *this;
    for (int i = 0; i < decimals; ++i) {
        out.settle();
        for (std::int64_t& d : out.digits_) d *= 10;
    }
    out.settle();
    if (out.digits_[kSlots - 1] > (std::int64_t{1} << 30) || out.digits_[kSlots - 1] < -(std::int64_t{1} << 30))
        throw std::range_error("an exact sum scaled beyond what it can hold");
    return out;
}

double ExactSum::value_over_ten_to(int decimals) const {
    if (decimals < 0 || decimals > 9) throw std::invalid_argument("decimals must be 0 to 9, not " + std::to_string(decimals));
    if (non_finite_ != 0.0) return non_finite_;
    bool negative = false;
    const Digits magnitude_digits = magnitude(negative);
    if (top_bit(magnitude_digits) < 0) return 0.0;
    // Two more slots below the lowest bit, so that the quotient keeps 64 bits beyond it.
    Digits digits(2, 0);
    digits.insert(digits.end(), magnitude_digits.begin(), magnitude_digits.end());
    const std::uint32_t rest = divide(digits, power_of_ten(decimals));
    return nearest_double(digits, kLowestExponent - 64, rest != 0 ? Below::more : Below::nothing, negative);
}

std::vector<std::uint32_t> ExactSum::rounded_magnitude(int decimals, DecimalRounding rounding, bool& negative) const {
    check_decimals(decimals);
    Digits digits = magnitude(negative);
    for (int i = 0; i < decimals; ++i) multiply(digits, 10);
    // The units are digits / 2^1074; the bit of weight 2^1073 is the half.
    switch (rounding) {
    case DecimalRounding::half_away_from_zero:
        if (bit(digits, -kLowestExponent - 1)) add_one_at(digits, -kLowestExponent);
        break;
    }
    return shifted_right(digits, -kLowestExponent);
}

RoundedDecimal ExactSum::rounded(int decimals, DecimalRounding rounding) const {
    check_decimals(decimals);
    RoundedDecimal out;
    if (non_finite_ != 0.0) {
        out.finite = false;
        out.nan = std::isnan(non_finite_);
        out.negative = !out.nan && non_finite_ < 0;
        return out;
    }
    bool negative = false;
    const Digits units = rounded_magnitude(decimals, rounding, negative);
    std::string text = decimal_digits(units);
    const auto fraction = static_cast<std::size_t>(decimals);
    if (text.size() <= fraction) text.insert(0, fraction + 1 - text.size(), '0');
    out.whole = text.substr(0, text.size() - fraction);
    out.fraction = text.substr(text.size() - fraction);
    out.negative = negative && !all_zero(units);
    return out;
}

std::optional<std::int64_t> ExactSum::rounded_units(int decimals, DecimalRounding rounding) const {
    check_decimals(decimals);
    if (non_finite_ != 0.0) return std::nullopt;
    bool negative = false;
    const Digits units = rounded_magnitude(decimals, rounding, negative);
    if (top_bit(units) >= 63) return std::nullopt;
    const auto magnitude = static_cast<std::int64_t>(bits_at(units, 0, 63));
    return negative ? -magnitude : magnitude;
}

std::vector<double> ExactSum::terms() const {
    if (non_finite_ != 0.0) return {non_finite_};
    std::vector<double> out;
    for (ExactSum rest = *this; !rest.is_zero();) {
        const double term = rest.value();
        out.push_back(term);
        if (!std::isfinite(term)) break; // beyond the doubles: the sum has no finite terms
        rest.add(-term);
    }
    return out;
}

ExactAmount::ExactAmount(const ExactSum& sum) : terms_(sum.terms()), value_(sum.value()) {}

void ExactAmount::keep_values(const std::vector<double>& values) {
    terms_ = values;
    value_ = exact_sum_of(values).value();
}

ExactAmount::ExactAmount(const std::vector<double>& values) { assign(values); }

void ExactAmount::assign(const std::vector<double>& values) {
    // Shewchuk's expansion: after each value, terms_ holds non-overlapping doubles, smallest
    // first, whose exact sum is that of the values so far (at most one a value).
    terms_.clear();
    value_ = 0.0;
    terms_.reserve(values.size());
    for (double x : values) {
        std::size_t kept = 0;
        bool beyond = !std::isfinite(x);
        for (std::size_t i = 0; i < terms_.size() && !beyond; ++i) {
            double y = terms_[i];
            if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
            const double high = x + y;
            const double low = y - (high - x);
            beyond = !std::isfinite(high);
            if (low != 0.0) terms_[kept++] = low;
            x = high;
        }
        if (beyond) {
            keep_values(values);
            return;
        }
        terms_.resize(kept);
        terms_.push_back(x);
    }
    // The nearest double of the expansion: its terms added from the largest down until one
    // addition is inexact; a remainder of exactly half an ulp goes the way the terms below it
    // lean.
    if (terms_.empty()) return;
    std::size_t n = terms_.size() - 1;
    double high = terms_[n], low = 0.0;
    while (n > 0) {
        const double x = high, y = terms_[--n];
        high = x + y;
        low = y - (high - x);
        if (low != 0.0) break;
    }
    if (n > 0 && ((low < 0 && terms_[n - 1] < 0) || (low > 0 && terms_[n - 1] > 0))) {
        const double twice = low * 2;
        const double moved = high + twice;
        if (twice == moved - high) high = moved;
    }
    value_ = high;
}

bool ExactSum::is_zero() const {
    if (non_finite_ != 0.0) return false;
    ExactSum copy = *this;
    copy.settle();
    for (std::int64_t d : copy.digits_)
        if (d) return false;
    return true;
}

bool operator==(const ExactSum& a, const ExactSum& b) {
    if (a.non_finite_ != 0.0 || b.non_finite_ != 0.0)
        return std::bit_cast<std::uint64_t>(a.non_finite_) == std::bit_cast<std::uint64_t>(b.non_finite_);
    return (a - b).is_zero();
}

} // namespace trelm::base
