#include "output/compare_format.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/number_text.h"
#include "base/shown_text.h"
#include "call/effects.h"
#include "output/line_export.h"
#include "output/text_columns.h"

namespace trelm::output {

// The models printed here.
using namespace payroll;
namespace {

using nlohmann::ordered_json;

ordered_json side_json(const CompareSide& side) {
    return {{"label", side.label}, {"run", side.run == 0 ? ordered_json(nullptr) : ordered_json(side.run)}};
}

std::string counts_line(const Comparison& c) {
    return "  Loans whose lines differ: " + base::grouped(c.loans_differing()) + " (" + base::grouped(c.loans_changed) + " changed, " +
           base::grouped(c.loans_appeared) + " appeared, " + base::grouped(c.loans_disappeared) + " disappeared)\n";
}

} // namespace

// The per-concept block, indented by two spaces.
static void print_concepts(std::ostream& out, const Comparison& c, int decimals) {
    std::size_t width = 7;
    for (const ConceptComparison& cc : c.concepts) width = std::max(width, base::shown_text(cc.code).size());
    const std::size_t amount = 22;
    out << "  " << pad_right("Concept", width) << "  " << pad_left("Entries before", 14) << "  " << pad_left("Entries after", 14) << "  "
        << pad_left("Total before", amount) << "  " << pad_left("Total after", amount) << "  " << pad_left("Difference", amount) << "\n";
    auto row = [&](const std::string& code, const ConceptTotals& before, const ConceptTotals& after) {
        out << "  " << pad_right(base::shown_text(code), width) << "  " << pad_left(base::grouped(before.entries), 14) << "  "
            << pad_left(base::grouped(after.entries), 14) << "  " << pad_left(base::money_text(before.total, decimals), amount) << "  "
            << pad_left(base::money_text(after.total, decimals), amount) << "  "
            << pad_left(base::money_text(after.total - before.total, decimals), amount) << "\n";
    };
    for (const ConceptComparison& cc : c.concepts) row(cc.code, cc.before, cc.after);
    row("all", c.before_total(), c.after_total());
}

void print_comparison(std::ostream& out, const Comparison& c, int decimals) {
    out << "Before: " << base::shown_text(c.before.label) << "\nAfter:  " << base::shown_text(c.after.label) << "\n\n";
    print_concepts(out, c, decimals);
    out << "\n" << counts_line(c);
    if (c.loans.empty()) {
        if (c.loans_not_listed > 0) out << "  None listed: " << base::grouped(c.loans_not_listed) << " below the threshold\n";
        return;
    }
    std::size_t loan_width = 8, employee_width = 8;
    for (const LoanComparison& loan : c.loans) {
        loan_width = std::max(loan_width, base::shown_text(loan.loan).size());
        employee_width = std::max(employee_width, base::shown_text(loan.employee).size());
    }
    const std::size_t amount = 20;
    out << "\n  Largest changes first:\n  " << pad_right("Loan", loan_width) << "  " << pad_right("Employee", employee_width) << "  "
        << pad_right("Change", 11) << "  " << pad_left("Before", amount) << "  " << pad_left("After", amount) << "  "
        << pad_left("Difference", amount) << (c.moved_named ? "  Moved" : "") << "\n";
    for (const LoanComparison& loan : c.loans) {
        out << "  " << pad_right(base::shown_text(loan.loan), loan_width) << "  "
            << pad_right(base::shown_text(loan.employee), employee_width) << "  " << pad_right(loan_change_text(loan.change), 11) << "  "
            << pad_left(base::money_text(loan.before_total.sum(), decimals), amount) << "  "
            << pad_left(base::money_text(loan.after_total.sum(), decimals), amount) << "  "
            << pad_left(base::money_text(loan.difference(), decimals), amount);
        if (c.moved_named) out << "  " << (loan.moved.empty() ? "no input" : moved_text(loan.moved));
        out << "\n";
    }
    if (!c.moved_unknown.empty()) out << "  What moved cannot be named: " << base::shown_text(c.moved_unknown) << "\n";
    if (c.loans_not_listed > 0)
        out << "  ... and " << base::grouped(c.loans_not_listed) << " more below the threshold or beyond the list\n";
}

void write_comparison_csv(std::ostream& out, const Comparison& c) {
    out << "kind,loan,employee,change,Concepto,before_entries,after_entries,before,after,difference,moved\n";
    for (const ConceptComparison& cc : c.concepts) {
        out << "concept,,,," << csv_field(cc.code) << ',' << cc.before.entries << ',' << cc.after.entries << ','
            << base::plain_decimal(cc.before.total.value()) << ',' << base::plain_decimal(cc.after.total.value()) << ','
            << base::plain_decimal(cc.difference().value()) << ",\n";
    }
    for (const LoanComparison& loan : c.loans) {
        std::set<std::string> codes;
        for (const auto& [code, value] : loan.before) codes.insert(code);
        for (const auto& [code, value] : loan.after) codes.insert(code);
        for (const std::string& code : codes) {
            const auto before = loan.before.find(code);
            const auto after = loan.after.find(code);
            const base::ExactSum b = before == loan.before.end() ? base::ExactSum() : before->second.sum();
            const base::ExactSum a = after == loan.after.end() ? base::ExactSum() : after->second.sum();
            out << "loan," << csv_field(loan.loan) << ',' << csv_field(loan.employee) << ',' << loan_change_text(loan.change) << ','
                << csv_field(code) << ",,," << base::plain_decimal(b.value()) << ',' << base::plain_decimal(a.value()) << ','
                << base::plain_decimal((a - b).value()) << ',' << csv_field(moved_text(loan.moved, ";")) << '\n';
        }
    }
}

ordered_json comparison_json(const Comparison& c) {
    ordered_json concepts = ordered_json::array();
    for (const ConceptComparison& cc : c.concepts)
        concepts.push_back({{"Concepto", cc.code},
                            {"before_entries", cc.before.entries},
                            {"after_entries", cc.after.entries},
                            {"before", base::json_number<ordered_json>(cc.before.total.value())},
                            {"after", base::json_number<ordered_json>(cc.after.total.value())},
                            {"difference", base::json_number<ordered_json>(cc.difference().value())}});
    ordered_json loans = ordered_json::array();
    for (const LoanComparison& loan : c.loans) {
        ordered_json before = ordered_json::object(), after = ordered_json::object();
        for (const auto& [code, value] : loan.before) before[code] = base::json_number<ordered_json>(value.value());
        for (const auto& [code, value] : loan.after) after[code] = base::json_number<ordered_json>(value.value());
        loans.push_back({{"loan", loan.loan},
                         {"employee", loan.employee},
                         {"change", loan_change_text(loan.change)},
                         {"before_total", base::json_number<ordered_json>(loan.before_total.value())},
                         {"after_total", base::json_number<ordered_json>(loan.after_total.value())},
                         {"difference", base::json_number<ordered_json>(loan.difference().value())},
                         {"size", base::json_number<ordered_json>(loan.size)},
                         {"before", before},
                         {"after", after}});
        if (c.moved_named) {
            ordered_json moved = ordered_json::array();
            for (Moved kind : loan.moved) moved.push_back(moved_name(kind));
            loans.back()["moved"] = moved;
        }
    }
    const ConceptTotals before = c.before_total(), after = c.after_total();
    ordered_json out;
    out["before"] = side_json(c.before);
    out["after"] = side_json(c.after);
    out["concepts"] = concepts;
    out["totals"] = {{"before_entries", before.entries},
                     {"after_entries", after.entries},
                     {"before", base::json_number<ordered_json>(before.total.value())},
                     {"after", base::json_number<ordered_json>(after.total.value())},
                     {"difference", base::json_number<ordered_json>((after.total - before.total).value())}};
    out["loans_changed"] = c.loans_changed;
    out["loans_appeared"] = c.loans_appeared;
    out["loans_disappeared"] = c.loans_disappeared;
    out["loans_not_listed"] = c.loans_not_listed;
    out["loans"] = loans;
    if (!c.moved_unknown.empty()) out["moved_unknown"] = c.moved_unknown;
    return out;
}

} // namespace trelm::output
