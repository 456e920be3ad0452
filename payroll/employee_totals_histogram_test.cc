// The histogram built from totals kept in a temporary file, checked against the histogram of
// the same totals sorted in memory, over sets of totals that move the value above which the
// largest go to the open last bin, and sets larger than the chunks the file is written in.
#include "payroll/employee_totals_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/nice_step.h"

namespace trelm::payroll {
namespace {

// The histogram of the totals sorted in memory: 20 bins of a round width from the lowest
// total to the one at rank size - 1 - size / 100, an open bin beyond it for the largest.
std::vector<ReportModel::Bin> sorted_histogram(std::vector<double> values) {
    std::vector<ReportModel::Bin> bins;
    if (values.empty()) return bins;
    std::sort(values.begin(), values.end());
    const double lowest = values.front(), highest = values.back();
    const auto tail = static_cast<std::size_t>(static_cast<double>(values.size()) * 0.01);
    const double top = values[values.size() - 1 - tail];
    const double step = base::nice_step(top - lowest, 20);
    const double start = std::floor(lowest / step) * step;
    const auto closed = static_cast<std::size_t>(std::floor((top - start) / step)) + 1;
    for (std::size_t i = 0; i < closed; ++i)
        bins.push_back(ReportModel::Bin{.low = start + step * static_cast<double>(i), .high = start + step * static_cast<double>(i + 1)});
    if (highest >= bins.back().high) bins.push_back(ReportModel::Bin{.low = bins.back().high, .high = highest, .open = true});
    for (double value : values) {
        const auto index = static_cast<std::size_t>(std::floor((value - start) / step));
        ++bins[std::min(index, bins.size() - 1)].employees;
    }
    return bins;
}

std::string text_of(const std::vector<ReportModel::Bin>& bins) {
    std::string text;
    for (const ReportModel::Bin& bin : bins)
        text +=
            std::to_string(bin.low) + ".." + std::to_string(bin.high) + (bin.open ? "+" : "") + ":" + std::to_string(bin.employees) + " ";
    return text;
}

void expect_same_bins(const std::vector<ReportModel::Bin>& got, const std::vector<ReportModel::Bin>& expected) {
    ASSERT_EQ(got.size(), expected.size()) << text_of(got) << "\nexpected " << text_of(expected);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].low, expected[i].low) << "bin " << i;
        EXPECT_EQ(got[i].high, expected[i].high) << "bin " << i;
        EXPECT_EQ(got[i].employees, expected[i].employees) << "bin " << i;
        EXPECT_EQ(got[i].open, expected[i].open) << "bin " << i;
    }
}

// Totals of a payroll: mostly tens to hundreds in cents, a share a hundred times larger, in
// the order a fixed pseudo-random sequence gives.
std::vector<double> payroll_totals(std::size_t count, std::uint64_t seed) {
    std::vector<double> values;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const auto cents = static_cast<double>((seed >> 33) % 50000);
        values.push_back((seed >> 20) % 37 == 0 ? cents : cents / 100.0);
    }
    return values;
}

TEST(EmployeeTotalsHistogram, BinsAreThoseOfTheTotalsSorted) {
    constexpr std::size_t kChunk = std::size_t{64} * 1024; // the totals the builder keeps in memory
    // Sorted: 197 x 10, 50, 1000, 100000. The value marking the open bin is 50; the one ranked
    // a place lower (10) or higher (1000) gives other bins.
    std::vector<double> rank_sensitive(197, 10.0);
    rank_sensitive.insert(rank_sensitive.end(), {100000.0, 50.0, 1000.0});
    std::vector<double> heavy_tail = payroll_totals(1000, 7);
    for (int i = 0; i < 12; ++i) heavy_tail.push_back(1e6 * (i + 1));
    std::vector<double> descending;
    for (int i = 30000; i > -30000; --i) descending.push_back(i * 0.25);
    struct Case {
        std::string name;
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one value", {42.5}},
        {"all equal", std::vector<double>(500, 17.25)},
        {"negatives", {-3.5, -120.0, -0.01, -77.7, -120.0, -5.0}},
        {"negatives and positives", {-250.0, 0.0, 125.5, -0.5, 999.99, 3.0}},
        {"rank of the open bin", rank_sensitive},
        {"heavy tail", heavy_tail},
        {"descending", descending},
        {"one chunk", payroll_totals(kChunk, 11)},
        {"one chunk and one", payroll_totals(kChunk + 1, 13)},
        {"several chunks", payroll_totals(3 * kChunk + 4321, 17)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmployeeTotalsHistogram histogram;
        for (double value : c.values) histogram.add(value);
        EXPECT_EQ(histogram.count(), static_cast<std::int64_t>(c.values.size()));
        const std::vector<ReportModel::Bin> expected = sorted_histogram(c.values);
        expect_same_bins(histogram.bins(), expected);
        expect_same_bins(histogram.bins(), expected); // a second read back gives the same
    }
}

TEST(EmployeeTotalsHistogram, TotalsAddedAfterTheBinsCountToo) {
    std::vector<double> values = payroll_totals(2 * 64 * 1024 + 99, 23);
    EmployeeTotalsHistogram histogram;
    for (double value : values) histogram.add(value);
    (void)histogram.bins();
    const std::vector<double> more = payroll_totals(70000, 29);
    for (double value : more) histogram.add(value);
    values.insert(values.end(), more.begin(), more.end());
    expect_same_bins(histogram.bins(), sorted_histogram(values));
}

} // namespace
} // namespace trelm::payroll
