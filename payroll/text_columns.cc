/*
 * Pads texts to a column width and puts commas into whole numbers; grouped() takes care of the
 * sign and leaves the digits to grouped_digits().
 */
#include "payroll/text_columns.h"

namespace trelm::payroll {

std::string pad_right(std::string text, std::size_t width) {
    // Without this test the unsigned subtraction would wrap for a longer text.
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string pad_left(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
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
        // A comma goes where a multiple of three digits remains, except at the start: "1234567"
        // gets one with 6 left and one with 3 left.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

} // namespace trelm::payroll
