#include "output/summary_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/hint_text.h"
#include "base/number_text.h"
#include "base/shown_text.h"
#include "calc/run_codes.h"
#include "call/json_text.h"
#include "output/compare_format.h"
#include "output/line_export.h"
#include "output/text_columns.h"
#include "record/run_codes.h"
#include "record/run_store.h"

namespace trelm::output {

using nlohmann::ordered_json;
using payroll::ConceptComparison;
using payroll::ConceptTotals;
using payroll::NoLineReason;
using payroll::RunSummary;

namespace {

std::string headline(const RunSummary& s) {
    const std::string period = s.period.text();
    if (s.dry_run) return "Dry run of period " + period + ": computed as a run, then rolled back; nothing was written, no run recorded";
    std::string out = "Run " + std::to_string(s.run_id) + " of period " + period + ": " +
                      payroll::run_status_text(s.status.value_or(payroll::RunStatus::complete));
    if (s.voided) out += " since " + s.voided->voided + ", by " + s.voided->by + ": " + s.voided->reason;
    if (s.lines_pruned)
        out += std::string(s.voided ? "; pruned before it was voided" : "") +
               " (its lines and loans without lines are no longer kept; its totals per concept are)";
    return out;
}

} // namespace

void print_summary(std::ostream& out, const RunSummary& s, LoanList loans, const std::string& db) {
    const bool all_loans = loans == LoanList::all;
    const int decimals = s.decimals;
    out << base::shown_text(headline(s)) << "\n  Run codes \"" << base::shown_text(s.codes)
        << "\": " << base::shown_text(payroll::describe_run_codes(s.codes)) << "\n";
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", s.seconds);
    out << "  " << base::grouped(s.loans) << " " << base::plural(s.loans, "loan", "loans") << " processed";
    if (s.seconds > 0)
        out << " in " << seconds << ", " << base::grouped(static_cast<std::int64_t>(static_cast<double>(s.loans) / s.seconds))
            << " loans/s";
    if (s.dry_run)
        out << "; a run now would make these the lines in force for " << s.period.text() << "\n\n";
    else if (!s.status)
        out << "; the lines of this run are now in force for " << s.period.text() << "\n\n";
    else
        out << "\n\n";

    // This run's totals per concept beside those of the lines in force before it.
    out << "  Lines in force before this run: " << base::shown_text(s.in_force.before.label) << "\n\n";
    std::size_t width = 7;
    std::size_t money_width = 20; // wide enough for every total, however large
    auto widen = [&](const ConceptTotals& now, const ConceptTotals& before) {
        for (const base::ExactSum& value : {now.total, before.total, now.total - before.total})
            money_width = std::max(money_width, base::money_text(value, decimals).size());
    };
    for (const ConceptComparison& c : s.in_force.concepts) {
        width = std::max(width, base::shown_text(c.code).size());
        widen(c.after, c.before);
    }
    widen(s.in_force.after_total(), s.in_force.before_total());
    out << "  " << pad_right("Concept", width) << "  " << pad_left("Entries", 10) << "  " << pad_left("Total value", money_width) << "  "
        << pad_left("In force entries", 16) << "  " << pad_left("In force total", money_width) << "  "
        << pad_left("Difference", money_width) << "\n";
    auto row = [&](const std::string& code, const ConceptTotals& now, const ConceptTotals& before) {
        out << "  " << pad_right(base::shown_text(code), width) << "  " << pad_left(base::grouped(now.entries), 10) << "  "
            << pad_left(base::money_text(now.total, decimals), money_width) << "  " << pad_left(base::grouped(before.entries), 16) << "  "
            << pad_left(base::money_text(before.total, decimals), money_width) << "  "
            << pad_left(base::money_text(now.total - before.total, decimals), money_width) << "\n";
    };
    for (const ConceptComparison& c : s.in_force.concepts) row(c.code, c.after, c.before);
    row("all", s.in_force.after_total(), s.in_force.before_total());
    for (std::int64_t run : s.totals_as_added)
        out << "  The totals of run " << run << " are as it added them, its lines in line order: its lines are pruned, and it\n"
            << "  stored them without what makes them exact (runs stored before trelm kept exact totals), so they may differ\n"
            << "  in their last digits from the exact sum of the lines.\n";
    out << "\n  Loans without lines: " << base::grouped(s.loans_without_lines()) << "\n";
    for (const auto& [reason, group] : s.no_line) {
        out << "    " << pad_left(base::grouped(static_cast<std::int64_t>(group.loans.size())), 10) << "  " << no_line_reason_text(reason)
            << ": ";
        const std::size_t shown = all_loans ? group.loans.size() : std::min(group.loans.size(), RunSummary::kExamples);
        for (std::size_t i = 0; i < shown; ++i) out << (i ? ", " : "") << base::shown_text(group.loans[i]);
        if (group.loans.size() > shown)
            out << ", ... (all of them: "
                << (s.dry_run ? std::string("the same command with --format json")
                              : "`trelm runs show " + std::to_string(s.run_id) +
                                    (db.empty() ? std::string() : " --db " + base::shown_text(base::shell_quoted(db))) + "`")
                << ")";
        out << "\n";
    }
    out << "\n  Prompts shown: " << base::grouped(s.prompt_count) << "\n";
    for (const auto& prompt : s.prompts)
        out << "    loan " << base::shown_text(prompt.loan) << ": " << base::shown_text(prompt.text) << "\n";
    if (s.prompt_count > static_cast<std::int64_t>(s.prompts.size()))
        out << "    ... ("
            << (s.dry_run
                    ? std::string("a dry run keeps none of them")
                    : "all of them: `trelm report --period " + s.period.text() + " --run " + std::to_string(s.run_id) +
                          (db.empty() ? std::string() : " --db " + base::shown_text(base::shell_quoted(db))) + " --output report.html`")
            << ")\n";
    if (s.trace_lines > 0) {
        out << "\n  Trace lines: " << base::grouped(s.trace_lines);
        if (s.trace_path.empty())
            out << " (not kept: give --trace FILE to keep them)";
        else if (!s.trace_failure.empty())
            out << " kept in " << base::shown_text(s.trace_path) << " (" << base::shown_text(s.trace_failure) << ")";
        else if (s.trace_path == "-")
            out << " written to standard output";
        else
            out << " written to " << base::shown_text(s.trace_path);
        out << "\n";
    }
}

void write_summary_csv(std::ostream& out, const RunSummary& s) {
    out << "kind,Concepto,entries,total,in_force_entries,in_force_total,difference,loan,detail\n";
    auto row = [&](const char* kind, const std::string& code, const ConceptTotals& now, const ConceptTotals& before) {
        out << kind << ',' << csv_field(code) << ',' << now.entries << ',' << base::plain_decimal(now.total.value()) << ','
            << before.entries << ',' << base::plain_decimal(before.total.value()) << ','
            << base::plain_decimal((now.total - before.total).value()) << ",,\n";
    };
    for (const ConceptComparison& c : s.in_force.concepts) row("concept", c.code, c.after, c.before);
    row("all", "", s.in_force.after_total(), s.in_force.before_total());
    for (const auto& [reason, group] : s.no_line)
        for (const std::string& loan : group.loans) out << "no_line,,,,,,," << csv_field(loan) << ',' << no_line_reason_key(reason) << '\n';
    for (const auto& prompt : s.prompts) out << "prompt,,,,,,," << csv_field(prompt.loan) << ',' << csv_field(prompt.text) << '\n';
}

namespace {

// Whether the document holds each reason's loan numbers, or an empty list in their place (to
// be written as they come, write_no_line).
enum class LoanNumbers { listed, left_out };

// The document of summary_json(), with or without each reason's loan numbers.
ordered_json summary_document(const RunSummary& s, LoanNumbers numbers) {
    ordered_json concepts = ordered_json::array();
    for (const auto& [code, c] : s.concepts)
        concepts.push_back({{"Concepto", code}, {"entries", c.entries}, {"total", base::json_number<ordered_json>(c.total.value())}});
    ordered_json no_line = ordered_json::array();
    for (const auto& [reason, group] : s.no_line)
        no_line.push_back({{"reason", no_line_reason_text(reason)},
                           {"key", no_line_reason_key(reason)},
                           {"loans", group.loans.size()},
                           {"loan_numbers", numbers == LoanNumbers::listed ? ordered_json(group.loans) : ordered_json::array()}});
    ordered_json prompts = ordered_json::array();
    for (const auto& p : s.prompts) prompts.push_back({{"loan", p.loan}, {"text", p.text}});
    ordered_json in_force = comparison_json(s.in_force);
    in_force.erase("loans_changed");
    in_force.erase("loans_appeared");
    in_force.erase("loans_disappeared");
    in_force.erase("loans_not_listed");
    in_force.erase("loans");
    ordered_json out;
    out["run"] = s.dry_run ? ordered_json(nullptr) : ordered_json(s.run_id);
    out["period"] = s.period.text();
    out["codes"] = s.codes;
    const calc::RunCodes read = calc::read_run_codes(s.codes);
    out["process_type"] = std::string(1, read.process_type);
    out["rate_source"] = std::string(1, read.rate_source);
    out["codes_read"] = payroll::describe_run_codes(s.codes);
    out["dry_run"] = s.dry_run;
    out["status"] = s.dry_run ? "dry run" : payroll::run_status_text(s.status.value_or(payroll::RunStatus::complete));
    if (s.voided)
        out["void"] = {{"voided", s.voided->voided}, {"by", s.voided->by}, {"reason", s.voided->reason}, {"pruned_before", s.lines_pruned}};
    out["started"] = s.started;
    out["finished"] = s.finished;
    out["seconds"] = s.seconds;
    out["loans"] = s.loans;
    out["entries"] = s.entries;
    out["concepts"] = std::move(concepts);
    out["totals_as_added"] = s.totals_as_added;
    out["in_force"] = std::move(in_force);
    out["loans_without_lines"] = s.loans_without_lines();
    out["no_line"] = std::move(no_line);
    out["prompt_count"] = s.prompt_count;
    out["prompts"] = std::move(prompts);
    out["trace_lines"] = s.trace_lines;
    out["trace_file"] = s.trace_path.empty() ? ordered_json(nullptr) : ordered_json(s.trace_path);
    out["trace_failure"] = s.trace_failure.empty() ? ordered_json(nullptr) : ordered_json(s.trace_failure);
    return out;
}

std::string dumped(const ordered_json& value) { return call::json_text(value, call::JsonLayout::indented); }

// A value's dump with an indent of 2, placed depth levels in: its inner lines are indented by
// as much more. A dump's line breaks all lie between tokens (a text holds its own as \n).
void write_nested(std::ostream& out, const ordered_json& value, int depth) {
    const std::string text = dumped(value);
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    std::size_t from = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; from = at + 1, at = text.find('\n', from))
        out.write(text.data() + from, static_cast<std::streamsize>(at + 1 - from)) << indent;
    out.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
}

// The no_line list of summary_document(s, LoanNumbers::left_out) with each reason's loan numbers written
// into it, as the full document's dump would show them.
void write_no_line(std::ostream& out, const ordered_json& groups, const RunSummary& s) {
    if (groups.empty()) {
        out << "[]";
        return;
    }
    out << "[";
    auto group = s.no_line.begin();
    for (std::size_t g = 0; g < groups.size(); ++g, ++group) {
        out << (g ? ",\n" : "\n") << "    {";
        const ordered_json& fields = groups[g];
        bool first = true;
        for (auto field = fields.begin(); field != fields.end(); ++field, first = false) {
            out << (first ? "\n" : ",\n") << "      " << dumped(field.key()) << ": ";
            if (field.key() != "loan_numbers") {
                write_nested(out, field.value(), 3);
            } else if (group->second.loans.empty()) {
                out << "[]";
            } else {
                out << "[";
                bool first_loan = true;
                for (const std::string& loan : group->second.loans) {
                    out << (first_loan ? "\n" : ",\n") << "        " << dumped(ordered_json(loan));
                    first_loan = false;
                }
                out << "\n      ]";
            }
        }
        out << "\n    }";
    }
    out << "\n  ]";
}

} // namespace

ordered_json summary_json(const RunSummary& s) { return summary_document(s, LoanNumbers::listed); }

void write_summary_json(std::ostream& out, const RunSummary& s, const ordered_json& more) {
    ordered_json document = summary_document(s, LoanNumbers::left_out);
    for (auto member = more.begin(); member != more.end(); ++member) document[member.key()] = member.value();
    out << "{";
    bool first = true;
    for (auto member = document.begin(); member != document.end(); ++member, first = false) {
        out << (first ? "\n" : ",\n") << "  " << dumped(member.key()) << ": ";
        if (member.key() == "no_line")
            write_no_line(out, member.value(), s);
        else
            write_nested(out, member.value(), 1);
    }
    out << (first ? "}" : "\n}") << "\n";
}

} // namespace trelm::output
