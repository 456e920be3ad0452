#include "payroll/compare.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/error.h"
#include "record/run_store.h"

namespace trelm::payroll {
namespace {

// The lines of one loan on one side, in line order.
using LoanLines = std::span<const PostedLine>;

bool same_lines(const LoanLines& a, const LoanLines& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Values compare as stored: a line whose value moved by one bit has changed.
        if (a[i].concepto != b[i].concepto || a[i].origen != b[i].origen || a[i].valor != b[i].valor || a[i].factor != b[i].factor)
            return false;
    }
    return true;
}

// A side's totals per concept: those its run's record holds, or none when they are added up
// from its lines as they are read.
using RecordedTotals = std::optional<std::map<std::string, ConceptTotals>>;

// The totals of a side as its run's record holds them; a side without a run has none at all.
RecordedTotals recorded_totals(db::Connection& connection, const CompareSide& side) {
    if (side.run == 0) return std::map<std::string, ConceptTotals>();
    return recorded_concept_totals(connection, side.run);
}

// Folds one loan's lines of both sides into the comparison.
class Folder {
  public:
    Folder(Comparison& out, const CompareOptions& options, RecordedTotals before, RecordedTotals after)
        : out_(out), options_(options), before_totals_(std::move(before)), after_totals_(std::move(after)) {}

    void loan(const LoanLines& before, const LoanLines& after) {
        if (!before_totals_) add_concepts(before, &ConceptComparison::before);
        if (!after_totals_) add_concepts(after, &ConceptComparison::after);
        if (same_lines(before, after)) return;
        const LoanChange change = before.empty() ? LoanChange::appeared : after.empty() ? LoanChange::disappeared : LoanChange::changed;
        switch (change) {
        case LoanChange::changed: ++out_.loans_changed; break;
        case LoanChange::appeared: ++out_.loans_appeared; break;
        case LoanChange::disappeared: ++out_.loans_disappeared; break;
        }
        const double size = change_size(before, after);
        // A loan that cannot be listed is counted without its sums per concept: below the
        // threshold, or ranking after max_loans loans already met (a tie goes to the earlier).
        if (options_.max_loans == 0 || size < options_.threshold || (least_kept_ && !larger_change(size, *least_kept_))) {
            ++out_.loans_not_listed;
            return;
        }
        out_.loans.push_back(listed_loan(before, after, change, size));
        // Memory stays bounded by the cap, not by the loans that differ (all of them when one
        // side has no lines): once twice as many as listed are held, only the largest stay.
        if (out_.loans.size() / 2 > options_.max_loans) keep_largest();
    }

    void finish() {
        for (const auto& [totals, side] :
             {std::pair{&before_totals_, &ConceptComparison::before}, {&after_totals_, &ConceptComparison::after}})
            if (*totals)
                for (const auto& [code, concept_totals] : **totals) concepts_[code].*side = concept_totals;
        for (auto& [code, c] : concepts_) {
            c.code = code;
            out_.concepts.push_back(std::move(c));
        }
        keep_largest();
    }

  private:
    void add_concepts(const LoanLines& lines, ConceptTotals ConceptComparison::*side) {
        for (const PostedLine& line : lines) {
            ConceptTotals& totals = concepts_[line.concepto].*side;
            ++totals.entries;
            totals.total.add(line.valor);
        }
    }

    // The sum over the loan's concept codes, in code order, of |after - before|, each
    // difference the exact sum of the loan's values of that code.
    double change_size(const LoanLines& before, const LoanLines& after) {
        // The values moved (the before side's negated, then the after side's, each in line
        // order), grouped by code in code order.
        moved_.clear();
        for (const PostedLine& line : before) moved_.emplace_back(line.concepto, -line.valor);
        for (const PostedLine& line : after) moved_.emplace_back(line.concepto, line.valor);
        std::stable_sort(moved_.begin(), moved_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        double size = 0.0;
        for (std::size_t from = 0; from < moved_.size();) {
            std::size_t to = from + 1;
            while (to < moved_.size() && moved_[to].first == moved_[from].first) ++to;
            // One value is its own exact sum, the usual case for a loan on one side alone.
            if (to - from == 1) {
                size += std::fabs(moved_[from].second);
            } else {
                of_code_.clear();
                for (std::size_t i = from; i < to; ++i) of_code_.push_back(moved_[i].second);
                size += std::fabs(base::ExactAmount(of_code_).value());
            }
            from = to;
        }
        return size;
    }

    // The loan as the comparison lists it: each side's sums per concept code and in all.
    static LoanComparison listed_loan(const LoanLines& before, const LoanLines& after, LoanChange change, double size) {
        LoanComparison loan;
        const LoanLines& named = after.empty() ? before : after;
        loan.loan = named.front().loan;
        loan.employee = named.front().employee;
        loan.change = change;
        loan.size = size;
        // A loan has a few lines a side: each sum is an expansion of its values (ExactAmount).
        for (const auto& [lines, by_code, total] :
             {std::tuple{&before, &loan.before, &loan.before_total}, std::tuple{&after, &loan.after, &loan.after_total}}) {
            std::map<std::string, std::vector<double>> values;
            std::vector<double> all;
            for (const PostedLine& line : *lines) {
                values[line.concepto].push_back(line.valor);
                all.push_back(line.valor);
            }
            for (const auto& [code, of_code] : values) (*by_code)[code] = base::ExactAmount(of_code);
            *total = base::ExactAmount(all);
        }
        return loan;
    }

    // Whether a change of size a ranks before one of size b: the larger first, a size that is
    // not a number (a change between infinities) before every number.
    static bool larger_change(double a, double b) {
        if (std::isnan(a)) return !std::isnan(b);
        return a > b;
    }

    // Sorts the loans held largest first (a stable sort: loans of one size stay in loan
    // order, as they came) and counts those beyond max_loans as not listed.
    void keep_largest() {
        std::stable_sort(out_.loans.begin(), out_.loans.end(),
                         [](const LoanComparison& a, const LoanComparison& b) { return larger_change(a.size, b.size); });
        if (out_.loans.size() > options_.max_loans) {
            out_.loans_not_listed += static_cast<std::int64_t>(out_.loans.size() - options_.max_loans);
            out_.loans.resize(options_.max_loans);
        }
        if (out_.loans.size() == options_.max_loans && !out_.loans.empty()) least_kept_ = out_.loans.back().size;
    }

    Comparison& out_;
    const CompareOptions& options_;
    RecordedTotals before_totals_;
    RecordedTotals after_totals_;
    std::map<std::string, ConceptComparison> concepts_;
    // Once max_loans loans are held, the size of the least of them: a later loan listed must
    // rank before it.
    std::optional<double> least_kept_;
    std::vector<std::pair<std::string_view, double>> moved_; // a loan's values moved, by concept code
    std::vector<double> of_code_;                            // those of one code
};

} // namespace

CompareSide run_side(db::Connection& connection, std::int64_t run) {
    run_with_lines(connection, run);
    return CompareSide{"run " + std::to_string(run), run};
}

CompareSide in_force_side(db::Connection& connection, const Period& period) {
    std::optional<std::int64_t> run = run_in_force(connection, period);
    if (!run) return CompareSide{period.text() + " in force (no run)", 0};
    return CompareSide{period.text() + " in force (run " + std::to_string(*run) + ")", *run};
}

CompareSide side_named(db::Connection& connection, const std::string& text) {
    const bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits) return run_side(connection, std::stoll(text));
    if (text.size() == 7 && text[4] == '-') return in_force_side(connection, parse_period(text));
    throw base::Error(base::ErrorKind::bad_input,
                      "\"" + text + "\" is neither a run id (such as 7) nor a period YYYY-MM (such as 2024-06)");
}

const char* loan_change_text(LoanChange change) {
    switch (change) {
    case LoanChange::changed: return "changed";
    case LoanChange::appeared: return "appeared";
    case LoanChange::disappeared: return "disappeared";
    }
    return "unknown";
}

namespace {

ConceptTotals sum(const std::vector<ConceptComparison>& concepts, ConceptTotals ConceptComparison::*side) {
    ConceptTotals all;
    for (const ConceptComparison& c : concepts) {
        all.entries += (c.*side).entries;
        all.total += (c.*side).total;
    }
    return all;
}

} // namespace

ConceptTotals Comparison::before_total() const { return sum(concepts, &ConceptComparison::before); }

ConceptTotals Comparison::after_total() const { return sum(concepts, &ConceptComparison::after); }

Comparison compare_totals(const CompareSide& before, const std::map<std::string, ConceptTotals>& before_totals, const CompareSide& after,
                          const std::map<std::string, ConceptTotals>& after_totals) {
    Comparison out;
    out.before = before;
    out.after = after;
    std::map<std::string, ConceptComparison> concepts;
    for (const auto& [code, totals] : before_totals) concepts[code].before = totals;
    for (const auto& [code, totals] : after_totals) concepts[code].after = totals;
    for (auto& [code, c] : concepts) {
        c.code = code;
        out.concepts.push_back(std::move(c));
    }
    return out;
}

Comparison compare_sides(db::Connection& connection, const CompareSide& before, const CompareSide& after, const CompareOptions& options) {
    Comparison out;
    out.before = before;
    out.after = after;
    // Per concept, a side's totals are those its run recorded, when its record holds them
    // exactly; per loan, the two runs' lines are read side by side in loan order.
    Folder folder(out, options, recorded_totals(connection, before), recorded_totals(connection, after));
    for_each_loan_of_runs(connection, before.run, after.run, [&](LoanLines before_lines, LoanLines after_lines) {
        if (options.each_after_loan && !after_lines.empty()) options.each_after_loan(after_lines);
        folder.loan(before_lines, after_lines);
    });
    folder.finish();
    return out;
}

} // namespace trelm::payroll
