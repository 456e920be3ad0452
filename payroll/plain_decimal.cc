#include "payroll/plain_decimal.h"

#include <charconv>
#include <cmath>

namespace trelm::payroll {

std::string plain_decimal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation without a precision gives the shortest digits that round-trip; the
    // largest double takes 309 digits.
    char text[400];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, result.ptr);
}

} // namespace trelm::payroll
