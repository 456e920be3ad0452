#include "base/number_text.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace trelm::base {

std::optional<std::string_view> non_finite_word(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return std::nullopt;
}

std::string plain_decimal(double value) {
    if (std::optional<std::string_view> word = non_finite_word(value)) return std::string(*word);
    // Fixed notation without a precision gives the shortest digits that round-trip; the
    // largest double takes 309 digits.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

std::string exact_money(double value) {
    if (std::optional<std::string_view> word = non_finite_word(value)) return std::string(*word);
    const std::string digits = plain_decimal(std::fabs(value));
    const std::size_t point = digits.find('.');
    std::string decimals = point == std::string::npos ? "" : digits.substr(point + 1);
    if (decimals.size() < 2) decimals.append(2 - decimals.size(), '0');
    std::string out = grouped_digits(std::string_view(digits).substr(0, point)) + '.' + decimals;
    return std::signbit(value) && value != 0.0 ? "-" + out : out;
}

std::string rounded_money(double value) {
    if (std::optional<std::string_view> word = non_finite_word(value)) return std::string(*word);
    char text[400]; // %.2f of the largest double has 309 digits before the point
    std::snprintf(text, sizeof text, "%.2f", std::fabs(value));
    const char* point = std::strchr(text, '.');
    const std::string out = grouped_digits(std::string_view(text, static_cast<std::size_t>(point - text))) + point;
    const bool shows_zero = out.find_first_not_of("0,.") == std::string::npos;
    return value < 0 && !shows_zero ? "-" + out : out;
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
