#include "payroll/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "payroll/text_columns.h"

namespace trelm::payroll {

std::string money(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[400]; // %.2f of the largest double has 309 digits before the point
    std::snprintf(text, sizeof text, "%.2f", std::fabs(value));
    const char* point = std::strchr(text, '.');
    const std::string out = grouped_digits(std::string_view(text, static_cast<std::size_t>(point - text))) + point;
    const bool shows_zero = out.find_first_not_of("0,.") == std::string::npos;
    return value < 0 && !shows_zero ? "-" + out : out;
}

} // namespace trelm::payroll
