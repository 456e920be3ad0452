#include "payroll/plain_decimal.h"

#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

namespace trelm::payroll {
namespace {

// Amounts as payroll lines hold them, and the edges of a double: never an exponent, and the
// text reads back as the very same double.
TEST(PlainDecimal, NeverAnExponentAndReadsBackExactly) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {100000.0, "100000"},
        {300000.0, "300000"},
        {18000.0, "18000"},
        {0.1, "0.1"},
        {-12.5, "-12.5"},
        {0.0, "0"},
        {1.5e-6, "0.0000015"},
        {1e21, "1000000000000000000000"},
        {100000.00000000001, "100000.00000000001"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(plain_decimal(c.value), c.text) << c.text;
    for (double value : {1.0 / 3.0, 123456.789, 5e-324, std::numeric_limits<double>::max(), -2.2250738585072014e-308}) {
        const std::string text = plain_decimal(value);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    }
}

} // namespace
} // namespace trelm::payroll
