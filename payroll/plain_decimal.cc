#include "payroll/plain_decimal.h"

#include <charconv>
#include <cmath>

namespace trelm::payroll {

std::string plain_decimal(double value) {
    std::string text;
    append_plain_decimal(text, value);
    return text;
}

void append_plain_decimal(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "inf" : "-inf";
        return;
    }
    // Fixed notation without a precision gives the shortest digits that round-trip; the
    // largest double takes 309 digits.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    out.append(text, result.ptr);
}

} // namespace trelm::payroll
