#include "calc/decimal.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace trelm::calc {
namespace {

TEST(Decimal, TextToNumberReadsPlainDecimalsAndNothingElse) {
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"0", 0.0},        {"12", 12.0},     {"  2 ", 2.0},        {"\t-1.5", -1.5},  {"+3", 3.0},
        {".5", 0.5},       {"5.", 5.0},      {"0006.250", 6.25},   {"", 0.0},         {"   ", 0.0},
        {"abc", 0.0},      {"1e3", 0.0},     {"1,5", 0.0},         {"1.2.3", 0.0},    {"- 1", 0.0},
        {"--1", 0.0},      {"-", 0.0},       {".", 0.0},           {"1 2", 0.0},      {"0.1", 0.1},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        // Either side of the digits and decimals that one operation on exact doubles reads.
        {"123456789012345", 123456789012345.0}, {"1234567890123456", 1234567890123456.0}, {"-98765.4321098765", -98765.4321098765},
        {"0.0000000000000000000001", 1e-22},    {"0.00000000000000000000001", 1e-23},
        {"898846567431158000000000000000", 8.98846567431158e29},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_to_real(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(Decimal, RoundsRatesAtHalvesAwayFromZero) {
    // Monthly fractions as the deduction lines compute them: each REAL is taken at its
    // shortest decimal form, then rounded.
    struct Case {
        double value;
        int places;
        double expected;
    };
    const Case cases[] = {
        {1.23456789 / 100.0, 6, 0.012346},   // i line: 1.23456789 percent a month
        {0.5 / 1200.0, 6, 0.000417},         // S line: 0.5 percent a year
        {0.48 / 1200.0, 6, 0.0004},          // S line of the typical call
        {0.0006 / 1200.0, 6, 0.000001},      // 5e-07 exactly halfway: away from zero
        {0.0005 / 1200.0, 6, 0.0},           // below half a step
        {24.123456, 4, 24.1235},             // iM rate
        {24.1235 / 1200.0, 6, 0.020103},     // iM fraction
        {-0.0000005, 6, -0.000001},          // negative halves go away from zero too
        {2.5, 0, 3.0},
        {0.00005 / 100.0, 6, 0.000001},      // the smallest interest rate that still posts
        {0.0000499 / 100.0, 6, 0.0},
        {1e300, 6, 1e300},                   // large values are already whole
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_real(c.value, c.places), c.expected) << c.value << " to " << c.places << " places";
    }
    EXPECT_TRUE(std::isnan(round_real(std::nan(""), 6)));
    EXPECT_EQ(round_real(std::numeric_limits<double>::infinity(), 6), std::numeric_limits<double>::infinity());
}

TEST(Decimal, RoundingARealAgreesWithExactDecimalRounding) {
    // round_real takes a shortcut through character buffers; it must give what the exact
    // decimal does for any REAL: random bit patterns, and values near the rounding steps.
    std::mt19937_64 random(20211015);
    std::vector<double> values = {0.0, -0.0, 9.9999995e-7, 0.0000095, 0.99999950, 999999.9999995, -2.5e-7,
                                  5e-7, 4.9999999999999996e-7, 1e-300, 123456789012345678.0};
    for (int i = 0; i < 20000; ++i) {
        const double bits = std::bit_cast<double>(random());
        if (std::isfinite(bits)) values.push_back(bits);
        values.push_back(static_cast<double>(random() % 100000000) / 1e8 * std::pow(10.0, static_cast<int>(random() % 12) - 6));
        // Whole and half steps of 4 and 6 places and the doubles a few ulps either side, where
        // arithmetic on doubles alone cannot tell which way the decimal rounds.
        const double steps = static_cast<double>(random() % 10000000) + (random() % 2 == 0 ? 0.5 : 0.0);
        double near = steps / (random() % 2 == 0 ? 1e4 : 1e6);
        if (random() % 2 == 0) near = -near;
        for (int ulps = 0; ulps < 3; ++ulps) {
            values.push_back(near);
            near = std::nextafter(near, random() % 2 == 0 ? 1e300 : -1e300);
        }
    }
    for (double v : values) {
        for (int places : {0, 4, 6}) {
            const double exact = Decimal::from_real(v)->rounded(places).to_real();
            ASSERT_EQ(std::bit_cast<std::uint64_t>(round_real(v, places)), std::bit_cast<std::uint64_t>(exact))
                << real_text(v) << " to " << places << " places";
        }
    }
}

TEST(Decimal, RealTextIsShortestFixedNotation) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {100000.0, "100000"}, {1.0, "1"}, {16.0 / 30.0, "0.5333333333333333"}, {0.0000005, "0.0000005"},
        {-0.0, "-0"}, {0.0, "0"}, {1.5, "1.5"}, {0.015, "0.015"}, {1e21, "1000000000000000000000"},
        {std::numeric_limits<double>::infinity(), "inf"}, {-4.0 / 30.0, "-0.13333333333333333"},
    };
    for (const Case& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.value;
    EXPECT_EQ(real_text(std::numeric_limits<double>::denorm_min()), "0." + std::string(323, '0') + "5");
}

TEST(Decimal, TraceSwitchTakesTheLowByteOfTheWholePart) {
    struct Case {
        const char* text;
        unsigned expected;
    };
    const Case cases[] = {
        {"1", 1}, {"0", 0}, {"256", 0}, {"257", 1}, {"-1", 255}, {"-256", 0}, {"1.9", 1}, {"-0.5", 0},
        {"", 0}, {"on", 0}, {" 1 ", 1}, {"4294967297", 1}, {"99999999999999999999999", 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_to_decimal(c.text).low_byte(), c.expected) << "setting \"" << c.text << "\"";
    }
}

TEST(Decimal, PeriodNumberJoinsZeroFilledYearAndMonth) {
    struct Case {
        const char* year;
        const char* month;
        double expected;
    };
    const Case cases[] = {
        {"2021", "5", 202105}, {"2021", "05", 202105}, {"2021", "12", 202112}, {"21", "5", 2105},
        {"2021.9", "5.7", 202105}, {"", "", 0}, {"12345", "1", 1234501}, {"2021", "123", 2021123},
        {"-5", "1", -501},   // a sign stays in front of the zeros, as in formatted integers
        {"2021", "-5", 0},   // "2021-5" reads back as no number
        {" 2021\t", "\t06 ", 202106}, {"002021", "006", 202106}, {"0", "0", 0}, {"2021", "0", 202100},
        {"+2021", "5", 202105}, {"2021", "99", 202199}, {"2021", "100", 2021100}, {"20 21", "5", 5},
        {"999999999", "999999", 999999999999999.0}, {"1000000000", "1", 100000000001.0},
        {"2021", "1000000", 20211000000.0}, {"2021", "5x", 202100}, {"2021", " ", 202100},
        {"99999999999999999999", "1", 9999999999999999999901.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(period_number(text_to_decimal(c.year), text_to_decimal(c.month)), c.expected)
            << "year \"" << c.year << "\" month \"" << c.month << "\"";
        EXPECT_EQ(period_number(std::string_view(c.year), std::string_view(c.month)), c.expected)
            << "as texts: year \"" << c.year << "\" month \"" << c.month << "\"";
    }
}

TEST(Decimal, PeriodNumberOfADateFollowsTheSameRule) {
    for (unsigned year : {0u, 7u, 99u, 2021u, 9999u, 10000u, 65535u}) {
        for (unsigned month = 0; month <= 255; ++month) {
            const DATE date = DATE_make(year, month, 1);
            ASSERT_EQ(static_cast<double>(whole_period_number(date)), period_number(Decimal::from_int(year), Decimal::from_int(month)))
                << "year " << year << " month " << month;
        }
    }
}

TEST(Decimal, SumsAndProductsAreExact) {
    const Decimal a = *Decimal::parse("0.1");
    const Decimal b = *Decimal::parse("0.2");
    EXPECT_EQ((a + b).to_real(), 0.3); // in REAL arithmetic 0.1 + 0.2 is not 0.3
    EXPECT_EQ(((*Decimal::parse("2021.5") - Decimal::from_int(2021)) * Decimal::from_int(360)).to_real(), 180.0);
    EXPECT_EQ((Decimal::from_int(-3) * Decimal::from_int(7)).to_real(), -21.0);
    EXPECT_EQ((Decimal::from_int(5) - Decimal::from_int(5)).to_real(), 0.0);
    EXPECT_EQ(Decimal::from_int(INT64_MIN).to_real(), -9223372036854775808.0);
    EXPECT_EQ((*Decimal::parse("1" + std::string(400, '0'))).to_real(), HUGE_VAL);
    EXPECT_EQ((*Decimal::parse("0." + std::string(400, '0') + "1")).to_real(), 0.0);
}

} // namespace
} // namespace trelm::calc
