// The two charts of the period report, drawn as inline SVG by a few lines of our own: a bar
// chart of totals per concept (this run beside the comparison) and a histogram. The SVG needs
// no script, no font file and no style sheet of its own, prints as sharply as the text around
// it, and is the same text for the same numbers, so a test can read it.
//
// Pure functions: callable from any thread.
#ifndef TRELM_OUTPUT_SVG_CHART_H
#define TRELM_OUTPUT_SVG_CHART_H

#include <cstdint>
#include <string>
#include <vector>

#include "base/exact_sum.h"

namespace trelm::output {

// One row of the bar chart: a label (a concept code) and one value per series.
struct BarRow {
    std::string label;
    std::vector<base::ExactSum> values; // exact totals: drawn at their nearest doubles, told rounded once
};

// Horizontal bars, one group per row and one bar per series in each, on a common scale that
// holds 0; each bar carries its value as a tooltip, as people read it (the currency's
// decimals) and exact. series names the bars of a group, in order, for the legend; REQUIRES:
// every row has series.size() values.
std::string bar_chart_svg(const std::vector<BarRow>& rows, const std::vector<std::string>& series, int decimals);

// One bar of a histogram: the count of the range [low, high), or of every value from low up
// to high, the largest, for an open last bin.
struct HistogramBin {
    double low = 0.0;
    double high = 0.0;
    std::int64_t count = 0;
    bool open = false;
};

// What a histogram counts, as a count of one and of any other number names it.
struct CountedNoun {
    std::string one;  // "employee"
    std::string many; // "employees"
};

// Vertical bars, one per bin, in order, with the range under every few bars and the count as
// a tooltip; what names what is counted. Ranges are amounts to the currency's decimals.
std::string histogram_svg(const std::vector<HistogramBin>& bins, const CountedNoun& what, int decimals);

// A value for an axis mark, in full and grouped as every amount is, with the decimals it has
// (up to 6) and no more: 1500000 -> "1,500,000", 12.5 -> "12.5", 0.05 -> "0.05".
std::string axis_label(double value);

} // namespace trelm::output

#endif // TRELM_OUTPUT_SVG_CHART_H
