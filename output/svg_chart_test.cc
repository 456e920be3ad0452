// The report's charts: the axis steps and labels, and what the SVG draws for given numbers.
#include "output/svg_chart.h"

#include <cmath>

#include <gtest/gtest.h>

#include "base/nice_step.h"

namespace trelm::output {
namespace {

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The value of attribute name of every rect, in order.
std::vector<double> rect_attribute(const std::string& svg, const std::string& name) {
    std::vector<double> values;
    for (std::size_t at = svg.find("<rect "); at != std::string::npos; at = svg.find("<rect ", at + 1)) {
        const std::string tag = svg.substr(at, svg.find('>', at) - at);
        const std::size_t value = tag.find(" " + name + "=\"");
        if (value != std::string::npos) values.push_back(std::stod(tag.substr(value + name.size() + 3)));
    }
    return values;
}

TEST(NiceStep, IsOneTwoOrFiveTimesAPowerOfTenAtLeastTheRoughStep) {
    struct Case {
        double span;
        int parts;
        double expected;
    };
    const Case cases[] = {
        {10, 5, 2},      {100, 6, 20}, {2.7e9, 6, 5e8}, {7, 10, 1},       {0.3, 3, 0.1},
        {1234, 12, 200}, {0, 5, 1},    {-3, 5, 1},      {INFINITY, 5, 1}, {NAN, 5, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(base::nice_step(c.span, c.parts), c.expected) << "span " << c.span << ", parts " << c.parts;
}

TEST(AxisLabel, ShowsTheFigureInFullGrouped) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {{0, "0"},
                          {12.5, "12.5"},
                          {25000, "25,000"},
                          {1500000, "1,500,000"},
                          {-2e9, "-2,000,000,000"},
                          {3e12, "3,000,000,000,000"},
                          {999, "999"},
                          {0.1 + 0.2, "0.3"},
                          {5e8, "500,000,000"}};
    for (const Case& c : cases) EXPECT_EQ(axis_label(c.value), c.expected) << "value " << c.value;
}

TEST(BarChart, DrawsOneBarPerValueToScaleFromZero) {
    const std::vector<BarRow> rows = {{"K01", {300.0, 150.0}}, {"I<1>", {0.0, 75.0}}};
    const std::string svg = bar_chart_svg(rows, {"run 2", "run 1"}, 2);
    // Two legend swatches, then four bars (one of them of width 0) with their exact values.
    const std::vector<double> widths = rect_attribute(svg, "width");
    ASSERT_EQ(widths.size(), 6u);
    EXPECT_DOUBLE_EQ(widths[2], 2.0 * widths[3]); // 300 against 150
    EXPECT_DOUBLE_EQ(widths[4], 0.0);
    EXPECT_DOUBLE_EQ(widths[5], widths[3] / 2.0); // 75 against 150
    EXPECT_NE(svg.find("<title>K01, run 2: 300.00 (300)</title>"), std::string::npos);
    EXPECT_NE(svg.find("I&lt;1&gt;"), std::string::npos);
    EXPECT_EQ(svg.find("I<1>"), std::string::npos);
}

TEST(BarChart, NegativeValuesGoLeftOfTheZeroLine) {
    const std::string svg = bar_chart_svg({{"A", {-50.0}}, {"B", {100.0}}}, {"difference"}, 2);
    const std::vector<double> x = rect_attribute(svg, "x"), widths = rect_attribute(svg, "width");
    ASSERT_EQ(x.size(), 3u);
    EXPECT_LT(x[1], x[2]);                         // A starts left of B, which starts at zero
    EXPECT_NEAR(x[1] + widths[1], x[2], 0.01);     // and ends at zero (coordinates have two decimals)
    EXPECT_NEAR(widths[1] * 2.0, widths[2], 0.02); // 50 against 100
}

// The extent of every axis label, from its x, its anchor and its length: 11 pixels high, a figure
// or a comma drawn at most 0.62 of that wide.
struct Extent {
    double from;
    double to;
    std::string text;
};
std::vector<Extent> axis_labels(const std::string& svg) {
    std::vector<Extent> labels;
    for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const std::size_t close = svg.find('>', at);
        const std::string tag = svg.substr(at, close - at);
        if (tag.find("class=\"axis\"") == std::string::npos) continue;
        const std::string text = svg.substr(close + 1, svg.find("</text>", close) - close - 1);
        const double x = std::stod(tag.substr(tag.find(" x=\"") + 4)), width = 11.0 * 0.62 * static_cast<double>(text.size());
        const double from = tag.find("\"middle\"") != std::string::npos ? x - width / 2
                            : tag.find("\"end\"") != std::string::npos  ? x - width
                                                                        : x;
        labels.push_back({from, from + width, text});
    }
    return labels;
}

// Every label of an axis shows whole inside the chart (760 wide) and apart from its neighbours,
// however long the figures: the last one of a scale up to billions was cut at the right edge.
TEST(Axes, EveryLabelShowsWholeAndApart) {
    struct Case {
        double low;
        double high;
    };
    for (const Case& c : {Case{0, 2.9e9}, Case{-1.2e9, 8.8e9}, Case{0, 3e12}, Case{-7.5e11, 0}, Case{0, 0.35}, Case{0, 64023146.97}}) {
        SCOPED_TRACE(std::to_string(c.low) + " to " + std::to_string(c.high));
        const std::vector<Extent> labels = axis_labels(bar_chart_svg({{"A", {c.low}}, {"B", {c.high}}}, {"run 1"}, 2));
        ASSERT_GE(labels.size(), 2u);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            EXPECT_GE(labels[i].from, 0.0) << labels[i].text;
            EXPECT_LE(labels[i].to, 760.0) << labels[i].text;
            if (i > 0) {
                EXPECT_LT(labels[i - 1].to, labels[i].from) << labels[i - 1].text << " and " << labels[i].text;
            }
        }
    }
    // A histogram's counts stand left of its axis, its ranges under it.
    const std::vector<HistogramBin> bins = {{0, 5e9, 2'500'000}, {5e9, 1e10, 1}};
    for (const Extent& label : axis_labels(histogram_svg(bins, {"employee", "employees"}, 2))) {
        EXPECT_GE(label.from, 0.0) << label.text;
        EXPECT_LE(label.to, 760.0) << label.text;
    }
}

TEST(Histogram, BarHeightsFollowTheCounts) {
    const std::vector<HistogramBin> bins = {{0, 100, 4}, {100, 200, 2}, {200, 300, 0}};
    const std::string svg = histogram_svg(bins, {"employee", "employees"}, 2);
    const std::vector<double> heights = rect_attribute(svg, "height");
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_DOUBLE_EQ(heights[0], 2.0 * heights[1]);
    EXPECT_DOUBLE_EQ(heights[2], 0.0);
    EXPECT_EQ(count(svg, "<title>"), 3u);
    EXPECT_NE(svg.find("<title>100.00 to 200.00: 2 employees</title>"), std::string::npos);
}

} // namespace
} // namespace trelm::output
