#include "base/money_text.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace trelm::base {
namespace {

TEST(MoneyText, OneFormatForPeople) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {1234567.891, 2, "1,234,567.89"},
        {0.0, 2, "0.00"},
        {-0.0, 2, "0.00"},
        {-0.004, 2, "0.00"},
        {-1234.5, 2, "-1,234.50"},
        {756666.6666666666, 2, "756,666.67"},
        {9.3e18, 2, "9,300,000,000,000,000,000.00"},
        {999.995, 2, "1,000.00"}, // the double lies above the half: 999.99500000000000454...
        {0.5, 0, "1"},
        {-2.5, 0, "-3"},
        {1234.5678, 3, "1,234.568"},
        {std::numeric_limits<double>::infinity(), 2, "inf"},
        {-std::numeric_limits<double>::infinity(), 2, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(money_text(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;
}

TEST(MoneyText, SumsRoundOnce) {
    ExactSum sum;
    sum.add(0.125);
    sum.add(-1e-30);
    EXPECT_EQ(money_text(sum, 2), "0.12"); // the sum's double, 0.125, would show 0.13
}

TEST(MoneyText, Counts) {
    struct Case {
        std::int64_t count;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {8777, "8,777"}, {1000000, "1,000,000"}, {-1234, "-1,234"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const Case& c : cases) EXPECT_EQ(count_text(c.count), c.text);
}

} // namespace
} // namespace trelm::base
