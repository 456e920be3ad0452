/*
 * Builds a payroll run's summary in one of two ways: loan by loan while the run goes on, or from
 * what the database kept of a past run. For a live run, add() sums a loan's entries per concept
 * code, or files a loan without entries under the reason that no_line_reason() works out.
 * stored_summary() fills the same struct from the run's record and stored rows, then compares its
 * totals with those of an earlier run of the period. The reason keys are the stored form of a
 * reason and are turned back by no_line_reason_of_key().
 */
#include "payroll/run_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/error.h"
#include "base/number_text.h"
#include "base/shown_text.h"
#include "record/run_codes.h"
#include "record/run_inputs.h"

namespace trelm::payroll {
namespace {

// The key lookup searches only this list, so a reason added to the enum has to be added here too.
// Left out, its stored key would read back as no reason and stored_summary() would pass over its
// loans.
constexpr NoLineReason kReasons[] = {NoLineReason::no_rate, NoLineReason::count_not_positive, NoLineReason::no_positive_line,
                                     NoLineReason::not_known};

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

const char* no_line_reason_key(NoLineReason reason) {
    switch (reason) {
    case NoLineReason::no_rate: return "no_rate";
    case NoLineReason::count_not_positive: return "count_not_positive";
    case NoLineReason::no_positive_line: return "no_positive_line";
    case NoLineReason::not_known: return "not_known";
    }
    return "unknown";
}

std::optional<NoLineReason> no_line_reason_of_key(std::string_view key) {
    // Comparing against no_line_reason_key() keeps the spelling of the keys in one place, so the
    // two directions cannot drift apart.
    for (NoLineReason reason : kReasons)
        if (key == no_line_reason_key(reason)) return reason;
    return std::nullopt;
}

NoLineReason no_line_reason(const call::Effects& effects, bool process_type_p, std::int32_t count) {
    // For process type P the count is the only evidence used: a count of 0 gives
    // count_not_positive, a count of 12 gives not_known.
    if (process_type_p) return count <= 0 ? NoLineReason::count_not_positive : NoLineReason::not_known;
    // The outstanding balance is asked only past the rate gate, and the row is rewritten only
    // past the count check.
    bool asked =
        std::find(effects.balance_requests.begin(), effects.balance_requests.end(), "outstanding") != effects.balance_requests.end();
    // This test has to come before the one on rewritten: a call stopped at the rate gate rewrote
    // nothing either, and would otherwise be reported as a count problem.
    if (!asked) return NoLineReason::no_rate;
    if (!effects.rewritten) return NoLineReason::count_not_positive;
    return NoLineReason::no_positive_line;
}

std::optional<NoLineReason> RunSummary::add(const std::string& loan, const call::Effects& effects, bool process_type_p,
                                            std::int32_t count) {
    ++loans;
    for (const auto& prompt : effects.prompts) {
        // The list stops at kExamples while the count goes on: after 12 prompts, 10 are listed and
        // prompt_count is 12.
        if (prompts.size() < kExamples) prompts.push_back(Prompt{loan, prompt});
        ++prompt_count;
    }
    if (effects.tab_n.empty()) {
        const NoLineReason reason = no_line_reason(effects, process_type_p, count);
        no_line[reason].loans.push_back(loan);
        return reason;
    }
    for (const auto& entry : effects.tab_n) {
        ConceptTotals& c = concepts[entry.Concepto];
        ++c.entries;
        c.total.add(entry.Valor);
        // Absolute values, so that opposite signs cannot hide a large sum: entries of 5 and -5
        // total 0 but add 10 here. The sum therefore bounds each concept's total.
        magnitudes += std::fabs(entry.Valor);
        ++entries;
    }
    // Exact totals overflow no double on the way; only a total that ends beyond the largest
    // double is not finite, which needs lines whose magnitudes add up beyond it.
    totals_finite = std::isfinite(magnitudes);
    return std::nullopt;
}

std::int64_t RunSummary::loans_without_lines() const {
    std::int64_t total = 0;
    for (const auto& [reason, group] : no_line) total += static_cast<std::int64_t>(group.loans.size());
    return total;
}

namespace {

// The seconds from started to finished, as the record keeps them (YYYY-MM-DDTHH:MM:SSZ, UTC);
// 0 when either is not such a time.
double seconds_between(const std::string& started, const std::string& finished) {
    const auto epoch = [](const std::string& text, std::time_t& at) {
        std::tm parts{};
        char zone = '\0';
        // The widths in the sscanf format are maxima, so the length check is what refuses unpadded
        // fields: "2024-1-5T1:2:3Z" would fill all seven conversions but has 15 characters, not
        // 20.
        if (text.size() != 20 ||
            std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
                        &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
            zone != 'Z')
            return false;
        // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
        parts.tm_year -= 1900;
        parts.tm_mon -= 1;
        at = timegm(&parts);
        return at != static_cast<std::time_t>(-1);
    };
    std::time_t from = 0, to = 0;
    // A finish before its start also counts as 0, so the duration is never negative.
    if (!epoch(started, from) || !epoch(finished, to) || to < from) return 0.0;
    return static_cast<double>(to - from);
}

} // namespace

RunSummary stored_summary(db::Connection& connection, std::int64_t id) {
    std::optional<RunRecord> run = find_run(connection, id);
    if (!run) throw base::Error(base::ErrorKind::bad_input, "there is no run " + std::to_string(id) + " (see `trelm runs`)");
    RunSummary s;
    s.run_id = id;
    s.decimals = currency_decimals(connection);
    s.period = run->period;
    s.codes = run->codes;
    s.status = run->status;
    s.voided = run_void(connection, id);
    s.lines_pruned = run->lines_pruned;
    s.started = run->started;
    s.finished = run->finished;
    s.seconds = seconds_between(run->started, run->finished);
    s.loans = run->loans;
    s.entries = run->entries;
    s.prompt_count = run->prompts;
    // run_concept_totals() reports through this whether the totals are exact; a run whose totals
    // are as added is listed in totals_as_added.
    TotalsRead read = TotalsRead::exact;
    s.concepts = run_concept_totals(connection, id, &read);
    if (read == TotalsRead::as_added) s.totals_as_added.push_back(id);

    // The lines in force before it: the period's latest earlier run that is not void.
    std::optional<std::int64_t> before;
    for (const RunRecord& other : list_runs(connection))
        if (other.id < id && other.period.year == run->period.year && other.period.month == run->period.month &&
            other.status != RunStatus::voided)
            before = other.id;
    // With no earlier run, this side keeps id 0 and empty totals, and the comparison is still
    // made.
    CompareSide before_side{run->period.text() + " in force (no run)", 0};
    std::map<std::string, ConceptTotals> before_totals;
    if (before) {
        before_side = CompareSide{"run " + std::to_string(*before), *before};
        before_totals = run_concept_totals(connection, *before, &read);
        if (read == TotalsRead::as_added) s.totals_as_added.push_back(*before);
    }
    s.in_force = compare_totals(before_side, before_totals, CompareSide{"run " + std::to_string(id), id}, s.concepts);

    // A key that names no reason is skipped, so such a loan is missing from loans_without_lines()
    // too.
    for (auto& [loan, key] : run_no_lines(connection, id))
        if (const std::optional<NoLineReason> reason = no_line_reason_of_key(key)) s.no_line[*reason].loans.push_back(std::move(loan));
    // Only the first kExamples prompts are listed; prompt_count comes from the run's record and
    // covers the rest.
    for (const auto& [loan, text] : run_prompts(connection, id))
        if (s.prompts.size() < RunSummary::kExamples) s.prompts.push_back(RunSummary::Prompt{loan, text});
    return s;
}

} // namespace trelm::payroll
