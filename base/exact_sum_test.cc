#include "base/exact_sum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace trelm::base {
namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();

ExactSum sum_of(const std::vector<double>& values) {
    ExactSum sum;
    for (double v : values) sum.add(v);
    return sum;
}

std::string cents(const ExactSum& sum) {
    const RoundedDecimal r = sum.rounded(2);
    return (r.negative ? "-" : "") + r.whole + "." + r.fraction;
}

// Expected values worked out with exact rational arithmetic on the same doubles.
TEST(ExactSum, RoundsTheExactSumOnce) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double value;      // the double nearest the exact sum
        const char* cents; // the exact sum rounded to two decimals, half away from zero
    };
    const std::vector<Case> cases = {
        {"nothing", {}, 0.0, "0.00"},
        {"tenths", {0.1, 0.2, 0.3}, 0.6, "0.60"},
        {"a one between huge values", {1e308, 1.0, -1e308}, 1.0, "1.00"},
        {"a one lost by doubles", {1e16, 1.0, -1e16}, 1.0, "1.00"},
        {"a tie goes to even", {9007199254740992.0, 1.0}, 9007199254740992.0, "9007199254740993.00"},
        {"past the tie goes up", {9007199254740992.0, 1.0, std::ldexp(1.0, -1000)}, 9007199254740994.0, "9007199254740993.00"},
        {"subnormals", {5e-324, 5e-324}, 1e-323, "0.00"},
        {"beyond the largest double and back", {kMax, kMax, -kMax}, kMax, nullptr},
        {"beyond the largest double", {kMax, kMax}, kInf, nullptr},
        {"an exact value just below a half cent", {0.125, -1e-30}, 0.125, "0.12"},
        {"a half cent up", {0.125}, 0.125, "0.13"},
        {"a half cent down", {-0.125}, -0.125, "-0.13"},
        {"a double just below its decimal", {2.675}, 2.675, "2.67"},
        {"a negative that rounds to zero", {-0.004}, -0.004, "0.00"},
        {"a cancelled sum", {1234.56, -1234.56}, 0.0, "0.00"},
        {"lines of a loan", {756666.6666666666, 676800.0, 0.01, 58474.13793}, 1491940.8145966667, "1491940.81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactSum sum = sum_of(c.values);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(sum.value()), std::bit_cast<std::uint64_t>(c.value)) << sum.value();
        if (c.cents) {
            EXPECT_EQ(cents(sum), c.cents);
        }
    }
}

TEST(ExactSum, ManyAdditionsStayExact) {
    // 0.1 added 200,000 times: the doubles' own sum drifts to 19999.999999989453; the exact sum
    // is 20000.0000000000011102230246251565404236316680908203125.
    ExactSum sum;
    for (int i = 0; i < 200000; ++i) sum.add(0.1);
    EXPECT_EQ(sum.value(), 20000.0);
    const RoundedDecimal r = sum.rounded(18);
    EXPECT_EQ(r.whole + "." + r.fraction, "20000.000000000001110223");
}

TEST(ExactSum, NonFiniteValuesAsDoublesAddThem) {
    EXPECT_EQ(sum_of({kInf, 1.0}).value(), kInf);
    EXPECT_EQ(sum_of({-kInf, kMax}).value(), -kInf);
    EXPECT_TRUE(std::isnan(sum_of({kInf, -kInf}).value()));
    EXPECT_TRUE(std::isnan(sum_of({std::nan(""), 1.0}).value()));
    EXPECT_FALSE(sum_of({kInf}).rounded(2).finite);
    EXPECT_EQ(sum_of({kInf}).rounded_units(2), std::nullopt);
}

TEST(ExactSum, RoundedUnits) {
    struct Case {
        std::vector<double> values;
        int decimals;
        std::optional<std::int64_t> units;
    };
    const std::vector<Case> cases = {
        {{0.125}, 2, 13},         {{-0.125}, 2, -13},         {{0.125, -1e-30}, 2, 12}, {{2.5}, 0, 3},
        {{-2.5}, 0, -3},          {{1234.5678}, 3, 1234568},  {{}, 2, 0},               {{9.3e18}, 2, std::nullopt},
        {{-92233720368547.75}, 2, -9223372036854775},
    };
    for (const Case& c : cases) EXPECT_EQ(sum_of(c.values).rounded_units(c.decimals), c.units) << c.values.size() << " values, " << c.decimals;
}

// Values as a payroll posts them (cents, thirds, rates of long fractions) mixed with values far
// apart in size, so that doubles added in different orders give different sums.
std::vector<double> mixed_values(std::mt19937_64& random, std::size_t count) {
    std::uniform_int_distribution<std::int64_t> whole(-50'000'000, 5'000'000'000);
    std::uniform_int_distribution<int> kind(0, 4);
    std::vector<double> values;
    for (std::size_t i = 0; i < count; ++i) {
        const double base = static_cast<double>(whole(random));
        switch (kind(random)) {
        case 0: values.push_back(base / 100.0); break;
        case 1: values.push_back(base / 3.0); break;
        case 2: values.push_back(base * 1e-9); break;
        case 3: values.push_back(base * 1e12); break;
        default: values.push_back(base / 7.0 * 1e-4); break;
        }
    }
    return values;
}

TEST(ExactSum, AnyOrderGivesTheSameSum) {
    std::mt19937_64 random(19);
    std::vector<double> values = mixed_values(random, 5000);
    const ExactSum first = sum_of(values);
    double naive_first = 0.0;
    for (double v : values) naive_first += v;
    bool naive_moved = false;
    for (int shuffle = 0; shuffle < 20; ++shuffle) {
        std::shuffle(values.begin(), values.end(), random);
        const ExactSum again = sum_of(values);
        double naive = 0.0;
        for (double v : values) naive += v;
        naive_moved = naive_moved || naive != naive_first;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(again.value()), std::bit_cast<std::uint64_t>(first.value()));
        EXPECT_EQ(cents(again), cents(first));
        EXPECT_EQ(again.rounded(18).fraction, first.rounded(18).fraction);
        EXPECT_EQ(again.terms(), first.terms());
        EXPECT_TRUE(again == first);
    }
    EXPECT_TRUE(naive_moved) << "the values do not show the order of adding: the test proves nothing";
}

TEST(ExactSum, SumsOfSumsAndDifferences) {
    std::mt19937_64 random(7);
    const std::vector<double> a = mixed_values(random, 700), b = mixed_values(random, 900);
    std::vector<double> both = a;
    both.insert(both.end(), b.begin(), b.end());
    const ExactSum sa = sum_of(a), sb = sum_of(b);
    EXPECT_TRUE(sa + sb == sum_of(both));
    EXPECT_TRUE(sum_of(both) - sb == sa);
    std::vector<double> negated_a;
    for (double v : a) negated_a.push_back(-v);
    EXPECT_TRUE(sb - sa == sum_of(negated_a) + sb);
    EXPECT_TRUE((sa - sa).is_zero());
    // The terms hold the sum without loss, the first of them its nearest double.
    const std::vector<double> terms = sa.terms();
    ASSERT_FALSE(terms.empty());
    EXPECT_EQ(terms.front(), sa.value());
    EXPECT_TRUE(sum_of(terms) == sa);
    EXPECT_TRUE(ExactSum().terms().empty());
}

// A few values added as an expansion give the same nearest double and the same exact sum as
// the wide sum, for the cases above and for loans' worth of mixed values.
TEST(ExactAmount, AFewValuesGiveWhatTheWideSumGives) {
    std::mt19937_64 random(23);
    std::vector<std::vector<double>> lists = {
        {}, {0.1, 0.2, 0.3}, {1e308, 1.0, -1e308}, {1e16, 1.0, -1e16}, {9007199254740992.0, 1.0},
        {9007199254740992.0, 1.0, std::ldexp(1.0, -1000)}, {kMax, kMax, -kMax}, {kMax, kMax}, {0.125, -1e-30},
        {kInf, 1.0}, {kInf, -kInf}, {5e-324, 5e-324}, {-0.0}, {1.0, -1.0},
    };
    std::uniform_int_distribution<int> size(1, 8);
    for (int i = 0; i < 3000; ++i) lists.push_back(mixed_values(random, static_cast<std::size_t>(size(random))));
    ExactAmount reused; // assigned each list in turn: nothing of the list before may stay
    for (const std::vector<double>& values : lists) {
        const ExactSum wide = sum_of(values);
        const ExactAmount amount(values);
        reused.assign(values);
        const double expected = wide.value();
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(amount.value()));
            EXPECT_TRUE(std::isnan(reused.value()));
            continue;
        }
        ASSERT_EQ(amount.value(), expected) << values.size() << " values, first " << (values.empty() ? 0.0 : values[0]);
        EXPECT_TRUE(amount.sum() == wide);
        ASSERT_EQ(reused.value(), expected) << values.size() << " values, reused";
        EXPECT_TRUE(reused.sum() == wide);
        if (std::isfinite(expected)) {
            EXPECT_TRUE(ExactAmount(wide).sum() == wide);
        }
        EXPECT_EQ(ExactAmount(wide).value(), expected);
    }
}

} // namespace
} // namespace trelm::base
