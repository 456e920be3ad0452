// The exact sum of doubles: every total trelm shows or stores adds its values here, so a total
// does not depend on the order of its lines and is rounded once, when it is read.
//
// The sum is kept as a fixed-point integer wide enough for every finite double (bits of weight
// 2^-1074 up to 2^1087, with room for carries), in 32-bit digits held in 64-bit slots. Adding
// a double puts its 53-bit significand into three slots and carries nothing: the digits are
// settled (carried) once every 65,536 additions, far below what a slot could take, and when
// the sum is read. Adding costs a few integer operations whatever the values; reading costs a
// pass over the slots.
//
// An infinity or NaN added (never a stored value) makes the sum that non-finite value, as
// double addition would: inf + -inf is NaN.
//
// Threads: a plain value; one sum is filled by one thread.
#ifndef TRELM_BASE_EXACT_SUM_H
#define TRELM_BASE_EXACT_SUM_H

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelm::base {

// How an exact value is rounded to a number of decimals.
enum class DecimalRounding {
    half_away_from_zero, // 2.345 -> 2.35, -2.345 -> -2.35 (the exact value's half, never the double's)
};

// A decimal text of an exact value rounded to some decimals: sign and digits apart, for the
// printers to group.
struct RoundedDecimal {
    bool negative = false; // never set for a value that rounds to zero
    std::string whole;     // digits before the point, "0" at least
    std::string fraction;  // exactly as many digits as the decimals asked
    bool finite = true;    // false: the sum is inf, -inf or NaN (negative says which infinity; nan below)
    bool nan = false;
};

class ExactSum {
  public:
    ExactSum() = default;
    // The sum holding value alone: a double is its own exact sum, so it converts.
    ExactSum(double value) { add(value); } // NOLINT(google-explicit-constructor)

    // Adds value exactly.
    void add(double value) {
        const auto bits = std::bit_cast<std::uint64_t>(value);
        const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ffu;
        std::uint64_t significand = bits & ((std::uint64_t{1} << 52) - 1);
        if (biased == 0x7ffu) return add_non_finite(value);
        if (biased != 0) significand |= std::uint64_t{1} << 52;
        if (significand == 0) return;
        // The significand's lowest bit weighs 2^(biased - 1075), or 2^-1074 for a subnormal:
        // bit position (biased - 1) of the fixed point, (biased == 0 counting as 1).
        const unsigned position = biased == 0 ? 0 : biased - 1;
        const unsigned slot = position >> 5, shift = position & 31;
        const std::uint64_t low = significand << shift;
        const std::uint64_t high = shift ? significand >> (64 - shift) : 0;
        const auto d0 = static_cast<std::int64_t>(low & 0xffffffffu), d1 = static_cast<std::int64_t>(low >> 32),
                   d2 = static_cast<std::int64_t>(high);
        if (bits >> 63) {
            digits_[slot] -= d0;
            digits_[slot + 1] -= d1;
            digits_[slot + 2] -= d2;
        } else {
            digits_[slot] += d0;
            digits_[slot + 1] += d1;
            digits_[slot + 2] += d2;
        }
        if (++unsettled_ == kSettleEvery) settle();
    }

    // Adds every value of other exactly.
    ExactSum& operator+=(const ExactSum& other);
    // Subtracts every value of other exactly.
    ExactSum& operator-=(const ExactSum& other);

    // The double nearest the exact sum (ties to even), as a correctly rounded sum would give:
    // the value JSON, CSV and the stored totals carry. Overflows to an infinity like a double.
    double value() const;

    // The exact sum rounded once to decimals (0 to 18) by rounding: the text people read.
    RoundedDecimal rounded(int decimals, DecimalRounding rounding = DecimalRounding::half_away_from_zero) const;
    // The same rounding as a count of units of 10^-decimals (cents for 2), when the sum is
    // finite and that count fits in 63 bits; else nothing.
    std::optional<std::int64_t> rounded_units(int decimals, DecimalRounding rounding = DecimalRounding::half_away_from_zero) const;

    // The sum times 10^decimals (0 to 18), exactly. Throws std::range_error when that is beyond
    // what the sum can hold (far beyond any amount: above about 2^1100).
    ExactSum scaled(int decimals) const;
    // The double nearest the exact sum divided by 10^decimals (0 to 9), rounded once (ties to
    // even): with scaled(), how an exact difference of decimals is told in a double.
    double value_over_ten_to(int decimals) const;

    // Doubles whose exact sum is this sum: value() first, then what remains after it, each
    // the nearest double of the rest; empty for zero. Usually one or two. For storing a sum
    // without loss; adding them back gives an equal sum.
    std::vector<double> terms() const;

    bool is_zero() const;
    friend bool operator==(const ExactSum& a, const ExactSum& b);

  private:
    static constexpr int kSlots = 68;                     // 68 * 32 = 2176 bits from weight 2^-1074
    static constexpr std::int32_t kSettleEvery = 1 << 16; // a slot could take 2^30 unsettled

    void add_non_finite(double value);
    // Carries every slot into the next, leaving digits 0 to 2^32-1 below the top slot, which
    // keeps the sign.
    void settle();
    // The settled digits of the magnitude (lowest first), and whether the sum is negative.
    std::vector<std::uint32_t> magnitude(bool& negative) const;
    // The magnitude times 10^decimals, divided by 2^1074 and rounded: the rounded value in
    // units of 10^-decimals, as digits lowest first.
    std::vector<std::uint32_t> rounded_magnitude(int decimals, DecimalRounding rounding, bool& negative) const;

    std::array<std::int64_t, kSlots> digits_{};
    std::int32_t unsettled_ = 0;
    double non_finite_ = 0.0; // the infinity or NaN added, else 0
};

// An exact sum in little room, for a model that holds many of them (a comparison's loans):
// doubles whose exact sum it is, and the double nearest that sum.
class ExactAmount {
  public:
    ExactAmount() = default;
    // REQUIRES for sum() to give sum back: it is finite (ExactSum::terms()).
    explicit ExactAmount(const ExactSum& sum);
    // The exact sum of a few values (a loan's lines): added as an expansion of non-overlapping
    // doubles, each addition split exactly into its rounded sum and its error, and rounded
    // once at the end, at the cost of a few double operations a value; the same value() and
    // sum() as ExactSum gives. Values too large for that (a step beyond the largest double),
    // or not finite, are kept as they are and their nearest double taken from an ExactSum.
    explicit ExactAmount(const std::vector<double>& values);
    // Becomes the exact sum of values, as ExactAmount(values) would, in the room it already has:
    // one amount reused for one sum after another allocates only when it needs more.
    void assign(const std::vector<double>& values);
    // The double nearest the exact value (ties to even).
    double value() const { return value_; }
    // The exact value, to add or round.
    ExactSum sum() const {
        ExactSum out;
        for (double term : terms_) out.add(term);
        return out;
    }

  private:
    void keep_values(const std::vector<double>& values);

    std::vector<double> terms_; // their exact sum is the value
    double value_ = 0.0;
};

// a - b, exactly.
inline ExactSum operator-(ExactSum a, const ExactSum& b) { return a -= b; }
inline ExactSum operator+(ExactSum a, const ExactSum& b) { return a += b; }

} // namespace trelm::base

#endif // TRELM_BASE_EXACT_SUM_H
