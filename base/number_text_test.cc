// Numbers and money as trelm writes them: exact, rounded, grouped, and in JSON.
#include "base/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace trelm::base {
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

TEST(ExactMoney, IsShownExactlyWithoutExponentOrOverflow) {
    struct Case {
        double value;
        const char* shown;
    };
    const Case cases[] = {
        {0.0, "0.00"},
        {-0.0, "0.00"},
        {12.5, "12.50"},
        {1234567.89, "1,234,567.89"},
        {-1234.5, "-1,234.50"},
        {0.1 + 0.2, "0.30000000000000004"}, // the sum as the double holds it, not rounded to cents
        {999.0, "999.00"},
        {1000.0, "1,000.00"},
        {9.3e18, "9,300,000,000,000,000,000.00"}, // past what a 64-bit integer holds
        {-9.3e18, "-9,300,000,000,000,000,000.00"},
        {1e22, "10,000,000,000,000,000,000,000.00"},
        {1.0 / 0.0, "inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(exact_money(c.value), c.shown) << c.value;
    EXPECT_EQ(exact_money(5e-324), "0." + std::string(323, '0') + "5"); // the smallest double
    // The largest double: 309 digits, grouped, and read back the same.
    const std::string largest = exact_money(1.7976931348623157e308);
    EXPECT_EQ(largest.substr(0, 8), "179,769,");
    std::string digits;
    for (char c : largest)
        if (c != ',') digits += c;
    EXPECT_EQ(std::stod(digits), 1.7976931348623157e308);
}

TEST(RoundedMoney, RoundsToTwoDecimalsAndGroupsItsThousands) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "0.00"},
        {706666.6666666666, "706,666.67"},
        {8840780396.97, "8,840,780,396.97"},
        {-1234.5, "-1,234.50"},
        {-0.004, "0.00"},     // rounds to zero: no sign
        {-0.0, "0.00"},
        {999.995, "1,000.00"}, // the carry reaches the groups (999.995 is stored just above)
        {1e20, "100,000,000,000,000,000,000.00"}, // beyond 64-bit integers
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(rounded_money(c.value), c.expected) << "value: " << c.value;
}

TEST(Grouped, GroupsEveryWholeNumberByThousands) {
    struct Case {
        std::int64_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {-1234, "-1,234"},
        {1234567, "1,234,567"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) EXPECT_EQ(grouped(c.value), c.text) << c.value;
}

TEST(JsonNumber, NumbersThatAreNotFiniteTravelAsWords) {
    EXPECT_EQ(json_number<nlohmann::ordered_json>(12.5), nlohmann::ordered_json(12.5));
    EXPECT_EQ(json_number<nlohmann::ordered_json>(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(json_number<nlohmann::ordered_json>(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(json_number<nlohmann::ordered_json>(std::nan("")), "nan");
}

} // namespace
} // namespace trelm::base
