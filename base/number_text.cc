#include "base/number_text.h"

#include <algorithm>
#include <charconv>

namespace trelm::base {

std::optional<std::string_view> non_finite_word(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return std::nullopt;
}

std::string plain_decimal(double value) {
    std::string text;
    append_plain_decimal(text, value);
    return text;
}

char* write_cents(char* out, double value, CentsForm form) {
    if (!(value > -1e12 && value < 1e12) || (value == 0.0 && std::signbit(value))) return nullptr;
    // The nearest whole number of cents, rounded by hand rather than by a call: a candidate
    // off by one would fail the check below and only send the value the general way.
    const double scaled = value * 100.0;
    const auto cents = static_cast<std::int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
    if (static_cast<double>(cents) / 100.0 != value) return nullptr;
    const std::uint64_t magnitude = cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    const std::uint64_t whole = magnitude / 100;
    std::uint64_t fraction = magnitude % 100;
    char* at = out;
    if (cents < 0) *at++ = '-';
    char* const digits = at;
    at = std::to_chars(at, out + kShortestRoom, whole).ptr;
    if (fraction != 0) {
        *at++ = '.';
        *at++ = static_cast<char>('0' + fraction / 10);
        fraction %= 10;
        if (fraction != 0) *at++ = static_cast<char>('0' + fraction);
    } else if (form == CentsForm::json) {
        *at++ = '.';
        *at++ = '0';
    } else if (form == CentsForm::shortest && whole != 0) {
        const auto length = at - digits;
        auto significant = length;
        while (digits[significant - 1] == '0') --significant;
        if (length > significant + (significant > 1 ? 1 : 0) + 4) return nullptr;
    }
    return at;
}

void append_plain_decimal(std::string& out, double value) {
    char text[kPlainDecimalRoom];
    out.append(text, write_plain_decimal(text, value));
}

char* write_plain_decimal(char* out, double value) {
    if (char* end = write_cents(out, value, CentsForm::plain)) return end;
    if (std::optional<std::string_view> word = non_finite_word(value)) return std::copy(word->begin(), word->end(), out);
    // Fixed notation without a precision gives the shortest digits that round-trip.
    return std::to_chars(out, out + kPlainDecimalRoom, value, std::chars_format::fixed).ptr;
}

bool append_cents(std::string& out, double value, CentsForm form) {
    char text[kShortestRoom];
    char* const end = write_cents(text, value, form);
    if (end == nullptr) return false;
    out.append(text, end);
    return true;
}

char* write_shortest(char* out, double value) {
    if (char* end = write_cents(out, value, CentsForm::shortest)) return end;
    return std::to_chars(out, out + kShortestRoom, value).ptr;
}

void append_shortest(std::string& out, double value) {
    char text[kShortestRoom];
    out.append(text, write_shortest(text, value));
}

std::string money_text(const ExactSum& amount, int decimals) {
    const RoundedDecimal rounded = amount.rounded(decimals);
    if (!rounded.finite) return rounded.nan ? "nan" : rounded.negative ? "-inf" : "inf";
    std::string out = rounded.negative ? "-" : "";
    out += grouped_digits(rounded.whole);
    if (!rounded.fraction.empty()) out += "." + rounded.fraction;
    return out;
}

std::string money_text(double amount, int decimals) { return money_text(ExactSum(amount), decimals); }

std::string units_text(std::int64_t units, int decimals) {
    const std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    std::string digits = std::to_string(magnitude);
    const auto fraction = static_cast<std::size_t>(decimals < 0 ? 0 : decimals);
    if (digits.size() <= fraction) digits.insert(0, fraction + 1 - digits.size(), '0');
    std::string out = units < 0 ? "-" : "";
    out += digits.substr(0, digits.size() - fraction);
    if (fraction) out += "." + digits.substr(digits.size() - fraction);
    return out;
}

std::string grouped(std::int64_t value) {
    // The magnitude as unsigned, so that the lowest int64 has one too.
    const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string out = grouped_digits(std::to_string(magnitude));
    return value < 0 ? "-" + out : out;
}

std::string grouped_digits(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace trelm::base
