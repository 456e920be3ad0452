#include "payroll/run_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "payroll/plain_decimal.h"
#include "payroll/text_columns.h"

namespace trelm::payroll {
namespace {

using nlohmann::ordered_json;

using call::json_number;

} // namespace

const char* no_line_reason_text(NoLineReason reason) {
    switch (reason) {
    case NoLineReason::no_rate: return "no rate found";
    case NoLineReason::count_not_positive: return "installment count 0 or below";
    case NoLineReason::no_positive_line: return "no line with a positive value and a concept code";
    case NoLineReason::not_known: return "no rate found or no positive line (process type P: the host cannot tell)";
    }
    return "unknown";
}

NoLineReason no_line_reason(const call::Effects& effects, bool process_type_p, std::int32_t count) {
    if (process_type_p) return count <= 0 ? NoLineReason::count_not_positive : NoLineReason::not_known;
    // The outstanding balance is asked only past the rate gate, and the row is rewritten only
    // past the count check.
    bool asked = std::find(effects.balance_requests.begin(), effects.balance_requests.end(), "outstanding") != effects.balance_requests.end();
    if (!asked) return NoLineReason::no_rate;
    if (!effects.rewritten) return NoLineReason::count_not_positive;
    return NoLineReason::no_positive_line;
}

void RunSummary::add(const std::string& loan, const call::Effects& effects, bool process_type_p, std::int32_t count) {
    ++loans;
    for (const auto& prompt : effects.prompts) {
        if (prompts.size() < kExamples) prompts.push_back(Prompt{loan, prompt});
        ++prompt_count;
    }
    if (effects.tab_n.empty()) {
        NoLine& group = no_line[no_line_reason(effects, process_type_p, count)];
        ++group.loans;
        if (group.examples.size() < kExamples) group.examples.push_back(loan);
        return;
    }
    for (const auto& entry : effects.tab_n) {
        Concept& c = concepts[entry.Concepto];
        ++c.entries;
        c.total += entry.Valor;
        ++entries;
    }
}

std::int64_t RunSummary::loans_without_lines() const {
    std::int64_t total = 0;
    for (const auto& [reason, group] : no_line) total += group.loans;
    return total;
}

void print_summary(std::ostream& out, const RunSummary& s) {
    char rate[64] = "";
    if (s.seconds > 0) std::snprintf(rate, sizeof rate, ", %s loans/s", grouped(static_cast<std::int64_t>(s.loans / s.seconds)).c_str());
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", s.seconds);
    out << "Run " << s.run_id << " of period " << s.period.text() << " (run codes \"" << s.codes << "\"): complete\n"
        << "  " << grouped(s.loans) << " loans processed in " << seconds << rate << "; the lines of this run are now in force for "
        << s.period.text() << "\n\n";

    std::size_t width = 7;
    double total = 0.0;
    for (const auto& [code, c] : s.concepts) {
        width = std::max(width, code.size());
        total += c.total;
    }
    const std::string all = money_text(total);
    std::size_t money_width = std::max<std::size_t>(22, all.size());
    for (const auto& [code, c] : s.concepts) money_width = std::max(money_width, money_text(c.total).size());
    out << "  " << pad_right("Concept", width) << "  " << pad_left("Entries", 12) << "  " << pad_left("Total value", money_width) << "\n";
    for (const auto& [code, c] : s.concepts)
        out << "  " << pad_right(code, width) << "  " << pad_left(grouped(c.entries), 12) << "  " << pad_left(money_text(c.total), money_width) << "\n";
    out << "  " << pad_right("all", width) << "  " << pad_left(grouped(s.entries), 12) << "  " << pad_left(all, money_width) << "\n\n";

    out << "  Loans without lines: " << grouped(s.loans_without_lines()) << "\n";
    for (const auto& [reason, group] : s.no_line) {
        out << "    " << pad_left(grouped(group.loans), 10) << "  " << no_line_reason_text(reason) << ": ";
        for (std::size_t i = 0; i < group.examples.size(); ++i) out << (i ? ", " : "") << group.examples[i];
        if (group.loans > static_cast<std::int64_t>(group.examples.size())) out << ", ...";
        out << "\n";
    }
    out << "\n  Prompts shown: " << grouped(s.prompt_count) << "\n";
    for (const auto& prompt : s.prompts) out << "    loan " << prompt.loan << ": " << prompt.text << "\n";
    if (s.prompt_count > static_cast<std::int64_t>(s.prompts.size())) out << "    ... (all of them are kept with the run)\n";
    if (s.trace_lines > 0) {
        out << "\n  Trace lines: " << grouped(s.trace_lines);
        if (s.trace_path.empty()) out << " (not kept: give --trace FILE to keep them)";
        else if (!s.trace_failure.empty()) out << " kept in " << s.trace_path << " (" << s.trace_failure << ")";
        else if (s.trace_path == "-") out << " written to standard output";
        else out << " written to " << s.trace_path;
        out << "\n";
    }
}

ordered_json summary_json(const RunSummary& s) {
    ordered_json concepts = ordered_json::array();
    for (const auto& [code, c] : s.concepts) concepts.push_back({{"Concepto", code}, {"entries", c.entries}, {"total", json_number(c.total)}});
    ordered_json no_line = ordered_json::array();
    for (const auto& [reason, group] : s.no_line)
        no_line.push_back({{"reason", no_line_reason_text(reason)}, {"loans", group.loans}, {"examples", group.examples}});
    ordered_json prompts = ordered_json::array();
    for (const auto& p : s.prompts) prompts.push_back({{"loan", p.loan}, {"text", p.text}});
    ordered_json out;
    out["run"] = s.run_id;
    out["period"] = s.period.text();
    out["codes"] = s.codes;
    out["status"] = "complete";
    out["started"] = s.started;
    out["finished"] = s.finished;
    out["seconds"] = s.seconds;
    out["loans"] = s.loans;
    out["entries"] = s.entries;
    out["concepts"] = concepts;
    out["loans_without_lines"] = s.loans_without_lines();
    out["no_line"] = no_line;
    out["prompt_count"] = s.prompt_count;
    out["prompts"] = prompts;
    out["trace_lines"] = s.trace_lines;
    out["trace_file"] = s.trace_path.empty() ? ordered_json(nullptr) : ordered_json(s.trace_path);
    out["trace_failure"] = s.trace_failure.empty() ? ordered_json(nullptr) : ordered_json(s.trace_failure);
    return out;
}

std::string money_text(double value) {
    if (!std::isfinite(value)) return plain_decimal(value);
    const std::string digits = plain_decimal(std::fabs(value));
    const std::size_t point = digits.find('.');
    std::string decimals = point == std::string::npos ? "" : digits.substr(point + 1);
    if (decimals.size() < 2) decimals.append(2 - decimals.size(), '0');
    std::string out = grouped_digits(std::string_view(digits).substr(0, point)) + '.' + decimals;
    return std::signbit(value) && value != 0.0 ? "-" + out : out;
}

} // namespace trelm::payroll
