#include "output/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/hint_text.h"
#include "base/nice_step.h"
#include "base/number_text.h"
#include "output/html_text.h"
#include "output/text_columns.h"

namespace trelm::output {
namespace {

// Fill colours of the series, in order: this run, then the comparison; dark enough to print.
constexpr const char* kSeriesColours[] = {"#2f5d8a", "#b7c4d1", "#8a5d2f", "#6f8a2f"};
constexpr int kWidth = 760;

// A number in an SVG attribute: at most two decimals, no locale.
std::string coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out == "-0" ? "0" : out;
}

std::string text_element(double x, double y, const std::string& anchor, const std::string& text, const std::string& css_class = "") {
    return "<text x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" text-anchor=\"" + anchor + "\"" +
           (css_class.empty() ? "" : " class=\"" + css_class + "\"") + ">" + html_escape(text) + "</text>";
}

std::string rect_element(double x, double y, double w, double h, const std::string& fill, const std::string& tooltip) {
    return "<rect x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" width=\"" + coordinate(w) + "\" height=\"" + coordinate(h) +
           "\" fill=\"" + fill + "\"><title>" + html_escape(tooltip) + "</title></rect>";
}

std::string line_element(double x1, double y1, double x2, double y2, const std::string& css_class) {
    return "<line x1=\"" + coordinate(x1) + "\" y1=\"" + coordinate(y1) + "\" x2=\"" + coordinate(x2) + "\" y2=\"" + coordinate(y2) +
           "\" class=\"" + css_class + "\"/>";
}

std::string svg_open(int height, const std::string& label) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
           std::to_string(height) + "\" width=\"" + std::to_string(kWidth) + "\" height=\"" + std::to_string(height) +
           "\" role=\"img\" aria-label=\"" + html_escape(label) + "\">";
}

// How wide a label of the axes is drawn, at most: 11 pixels high, a figure or a comma of the
// fonts a browser picks for the page is at most 0.62 of that wide.
double label_width(const std::string& text) { return 6.9 * static_cast<double>(text.size()); }

// The marks of an axis from low to high (both included in the range drawn).
struct Scale {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;

    Scale(double min_value, double max_value, int parts) {
        min_value = std::min(0.0, min_value);
        max_value = std::max(0.0, max_value);
        if (!std::isfinite(min_value) || !std::isfinite(max_value)) min_value = 0.0, max_value = 1.0;
        step = base::nice_step(max_value - min_value, parts);
        low = std::floor(min_value / step) * step;
        high = std::ceil(max_value / step) * step;
        if (high <= low) high = low + step;
    }
    // Where value falls between from and to.
    double at(double value, double from, double to) const {
        if (!std::isfinite(value)) value = value > 0 ? high : low;
        return from + (std::clamp(value, low, high) - low) / (high - low) * (to - from);
    }
    std::vector<double> marks() const {
        std::vector<double> out;
        for (int i = 0; low + i * step <= high + step / 2; ++i) out.push_back(low + i * step);
        return out;
    }
};

} // namespace

std::string axis_label(double value) {
    // A mark is a multiple of a step of 1, 2 or 5 times a power of ten, so six decimals hold
    // every mark of an amount's axis; the zeros they leave are dropped.
    std::string out = base::money_text(value, 6);
    if (out.find('.') == std::string::npos) return out;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

std::string bar_chart_svg(const std::vector<BarRow>& rows, const std::vector<std::string>& series, int decimals) {
    constexpr double kBar = 9.0, kGroupGap = 8.0, kTop = 34.0, kLeft = 70.0, kRight = kWidth - 20.0;
    double min_value = 0.0, max_value = 0.0;
    for (const BarRow& row : rows)
        for (const base::ExactSum& sum : row.values)
            if (const double value = sum.value(); std::isfinite(value))
                min_value = std::min(min_value, value), max_value = std::max(max_value, value);
    // As many marks as leave room for their labels side by side: each label is centred under its
    // mark, but kept whole inside the chart (the first and the last ones drawn inward by up to
    // half their width), so a mark is at least one and a half labels from the next.
    auto widest_label = [](const Scale& s) {
        double widest = 0.0;
        for (double mark : s.marks()) widest = std::max(widest, label_width(axis_label(mark)));
        return widest;
    };
    Scale scale(min_value, max_value, 6);
    for (int parts = 5; parts >= 1 && (kRight - kLeft) / static_cast<double>(scale.marks().size() - 1) < 1.5 * widest_label(scale); --parts)
        scale = Scale(min_value, max_value, parts);
    const double group = kBar * static_cast<double>(series.size()) + kGroupGap;
    const double bottom = kTop + group * static_cast<double>(rows.size());
    const int height = static_cast<int>(bottom + 24.0);

    std::string svg = svg_open(height, "Bar chart of the totals per concept");
    // The legend, then the marks of the scale as light vertical lines labelled below.
    double legend_x = kLeft;
    for (std::size_t s = 0; s < series.size(); ++s) {
        svg += "<rect x=\"" + coordinate(legend_x) + "\" y=\"8\" width=\"12\" height=\"12\" fill=\"" + kSeriesColours[s % 4] + "\"/>";
        svg += text_element(legend_x + 16, 18, "start", series[s]);
        legend_x += 24.0 + 7.0 * static_cast<double>(series[s].size());
    }
    for (double mark : scale.marks()) {
        const double x = scale.at(mark, kLeft, kRight);
        const std::string label = axis_label(mark);
        const double half = label_width(label) / 2.0;
        svg += line_element(x, kTop - 4, x, bottom, "grid");
        svg += text_element(std::clamp(x, half + 2.0, std::max(half + 2.0, kWidth - half - 2.0)), bottom + 16, "middle", label, "axis");
    }
    const double zero = scale.at(0.0, kLeft, kRight);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double y = kTop + group * static_cast<double>(r);
        svg += text_element(kLeft - 6, y + group / 2.0, "end", rows[r].label, "label");
        for (std::size_t s = 0; s < series.size() && s < rows[r].values.size(); ++s) {
            const double value = rows[r].values[s].value();
            const double x = scale.at(value, kLeft, kRight);
            svg +=
                rect_element(std::min(x, zero), y + kBar * static_cast<double>(s), std::fabs(x - zero), kBar - 1.0, kSeriesColours[s % 4],
                             rows[r].label + ", " + series[s] + ": " + base::money_text(rows[r].values[s], decimals) + " (" +
                                 base::plain_decimal(value) + ")");
        }
    }
    svg += line_element(zero, kTop - 4, zero, bottom, "axis-line");
    return svg + "</svg>";
}

std::string histogram_svg(const std::vector<HistogramBin>& bins, const CountedNoun& what, int decimals) {
    constexpr double kTop = 12.0, kBottom = 210.0, kRight = kWidth - 20.0;
    std::int64_t most = 0;
    for (const HistogramBin& bin : bins) most = std::max(most, bin.count);
    const Scale scale(0.0, static_cast<double>(most), 5);
    // The counts are labelled left of the axis, which stands far enough in for the widest.
    double widest = 0.0;
    for (double mark : scale.marks()) widest = std::max(widest, label_width(base::grouped(static_cast<std::int64_t>(mark))));
    const double left = std::max(60.0, widest + 10.0);
    std::string svg = svg_open(static_cast<int>(kBottom + 40.0), "Histogram of " + what.many);
    for (double mark : scale.marks()) {
        const double y = scale.at(mark, kBottom, kTop);
        svg += line_element(left, y, kRight, y, "grid");
        svg += text_element(left - 6, y + 4, "end", base::grouped(static_cast<std::int64_t>(mark)), "axis");
    }
    const double width = bins.empty() ? 0.0 : (kRight - left) / static_cast<double>(bins.size());
    // A range label under every few bars, as many as fit side by side.
    const std::size_t label_every = std::max<std::size_t>(1, (bins.size() + 7) / 8);
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const HistogramBin& bin = bins[i];
        const double x = left + width * static_cast<double>(i);
        const double y = scale.at(static_cast<double>(bin.count), kBottom, kTop);
        auto money = [&](double amount) { return base::money_text(amount, decimals); };
        const std::string range =
            bin.open ? money(bin.low) + " and above (up to " + money(bin.high) + ")" : money(bin.low) + " to " + money(bin.high);
        svg += rect_element(x + 1.0, y, std::max(width - 2.0, 1.0), kBottom - y, bin.open ? kSeriesColours[2] : kSeriesColours[0],
                            range + ": " + base::grouped(bin.count) + " " + std::string(base::plural(bin.count, what.one, what.many)));
        if (i % label_every == 0) {
            const std::string label = axis_label(bin.low);
            svg += text_element(std::max(x, label_width(label) / 2.0 + 2.0), kBottom + 16, "middle", label, "axis");
        }
    }
    if (!bins.empty())
        svg += text_element(kWidth - 2.0, kBottom + 30, "end", (bins.back().open ? "last bar: up to " : "") + axis_label(bins.back().high),
                            "axis");
    svg += line_element(left, kBottom, kRight, kBottom, "axis-line");
    return svg + "</svg>";
}

} // namespace trelm::output
