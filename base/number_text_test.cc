// Numbers and money as trelm writes them: exact, rounded once, grouped, and in JSON.
#include "base/number_text.h"

#include <bit>
#include <charconv>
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

// append_shortest and append_plain_decimal write exactly what std::to_chars writes (shortest,
// and shortest in fixed notation), and the JSON form of their quick path what the JSON library
// writes for a double: on the path for wholes and cents (both notations, every length of a
// whole with trailing zeros, signs, zero, the edges of the path's range) and off it.
TEST(AppendShortest, WritesWhatToCharsWrites) {
    const auto check = [](double value) {
        char text[400];
        const std::string expected(text, std::to_chars(text, text + sizeof text, value).ptr);
        std::string out = "x";
        append_shortest(out, value);
        ASSERT_EQ(out, "x" + expected) << "bits " << std::bit_cast<std::uint64_t>(value);
        if (std::isfinite(value)) {
            const std::string fixed(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr);
            out = "x";
            append_plain_decimal(out, value);
            ASSERT_EQ(out, "x" + fixed) << "bits " << std::bit_cast<std::uint64_t>(value);
            out = "x";
            if (append_cents(out, value, CentsForm::json))
                ASSERT_EQ(out, "x" + nlohmann::json(value).dump()) << "bits " << std::bit_cast<std::uint64_t>(value);
            else
                ASSERT_EQ(out, "x") << "bits " << std::bit_cast<std::uint64_t>(value);
        }
    };
    for (double value : {0.0,
                         -0.0,
                         0.01,
                         -0.05,
                         0.1,
                         0.5,
                         1.0,
                         1.25,
                         100.0,
                         10000000.0,
                         55780000.0,
                         2978181.82,
                         -20614347.83,
                         0.3,
                         999999999999.99,
                         -999999999999.99,
                         999999999999.995,
                         1e12,
                         -1e12,
                         std::nextafter(1e12, 0.0),
                         0.005,
                         0.015,
                         -0.125,
                         2.675,
                         1e15,
                         1.0 / 3.0,
                         1.005,
                         5e-324,
                         std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()})
        check(value);
    for (std::int64_t cents = -300000; cents <= 300000; ++cents) check(static_cast<double>(cents) / 100.0);
    for (std::int64_t digits = 1; digits <= 99999; ++digits)
        for (double scale = 1.0; scale < 1e13; scale *= 10.0) check(static_cast<double>(digits) * scale);
    // Cents of any size, and doubles of any bits, from a fixed sequence.
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    const auto next = [&state] { return state = state * 6364136223846793005u + 1442695040888963407u; };
    for (int i = 0; i < 200000; ++i) {
        check(static_cast<double>(static_cast<std::int64_t>(next() % 200000000000000u) - 100000000000000) / 100.0);
        check(std::bit_cast<double>(next()));
    }
}

TEST(MoneyText, RoundedOnceWithoutExponentOrOverflow) {
    struct Case {
        double value;
        int decimals;
        const char* shown;
    };
    const Case cases[] = {
        {0.0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {12.5, 2, "12.50"},
        {1234567.89, 2, "1,234,567.89"},
        {706666.6666666666, 2, "706,666.67"},
        {8840780396.97, 2, "8,840,780,396.97"},
        {-1234.5, 2, "-1,234.50"},
        {-0.004, 2, "0.00"}, // rounds to zero: no sign
        {0.1 + 0.2, 2, "0.30"},
        {999.995, 2, "1,000.00"},                    // the carry reaches the groups (999.995 is stored just above)
        {2.675, 2, "2.67"},                          // stored just below: the exact value rounds down
        {9.3e18, 2, "9,300,000,000,000,000,000.00"}, // past what a 64-bit integer holds
        {-9.3e18, 2, "-9,300,000,000,000,000,000.00"},
        {1e22, 2, "10,000,000,000,000,000,000,000.00"},
        {5e-324, 2, "0.00"},
        {0.5, 0, "1"},
        {-2.5, 0, "-3"},
        {1234.5678, 3, "1,234.568"},
        {std::numeric_limits<double>::infinity(), 2, "inf"},
        {-std::numeric_limits<double>::infinity(), 2, "-inf"},
        {std::nan(""), 2, "nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(money_text(c.value, c.decimals), c.shown) << c.value << " to " << c.decimals;
    // The largest double: 309 digits, grouped, and read back the same.
    const std::string largest = money_text(1.7976931348623157e308, 2);
    EXPECT_EQ(largest.substr(0, 8), "179,769,");
    std::string digits;
    for (char c : largest)
        if (c != ',') digits += c;
    EXPECT_EQ(std::stod(digits), 1.7976931348623157e308);
}

TEST(MoneyText, ASumIsRoundedOnce) {
    ExactSum sum;
    sum.add(0.125);
    sum.add(-1e-30);
    EXPECT_EQ(money_text(sum, 2), "0.12"); // the sum's nearest double, 0.125, would show 0.13
}

TEST(UnitsText, PlacesThePointForTheDecimals) {
    struct Case {
        std::int64_t units;
        int decimals;
        const char* text;
    };
    const Case cases[] = {{123457, 2, "1234.57"}, {-5, 2, "-0.05"}, {0, 2, "0.00"}, {7, 0, "7"}, {-1234567, 3, "-1234.567"}};
    for (const Case& c : cases) EXPECT_EQ(units_text(c.units, c.decimals), c.text);
}

TEST(Grouped, GroupsEveryWholeNumberByThousands) {
    struct Case {
        std::int64_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},          {999, "999"},           {1000, "1,000"},
        {-1234, "-1,234"}, {1234567, "1,234,567"}, {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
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
