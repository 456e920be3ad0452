// What a payroll run tells the operator at its end: loans processed, entries and total value
// per concept code beside the lines in force before it and the difference, every loan that
// got no line with the reason where the host can tell it, and the stop prompts shown; as a
// table for a terminal or as JSON. A run keeps what its summary needs, so the summary of any
// past run can be shown again (stored_summary).
//
// Threads: plain values; one summary is filled by one run.
#ifndef TRELM_PAYROLL_RUN_SUMMARY_H
#define TRELM_PAYROLL_RUN_SUMMARY_H

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "call/effects.h"
#include "db/connection.h"
#include "payroll/compare.h"
#include "record/period.h"
#include "record/run_store.h"

namespace trelm::payroll {

// Why a loan got no line, as far as the host can see from outside the module.
enum class NoLineReason {
    no_rate,            // the call asked for no balance: it found no rate above 0
    count_not_positive, // the remaining installment count was 0 or below
    no_positive_line,   // lines were computed, none positive with a concept code
    not_known,          // process type P makes no balance request, so the host cannot tell
};

// The words of a reason, as the summary shows them.
const char* no_line_reason_text(NoLineReason reason);
// The reason's key as stored (RUN_NO_LINES.REASON): "no_rate", "count_not_positive", ...
const char* no_line_reason_key(NoLineReason reason);
// The reason of a stored key; none for a key that names no reason.
std::optional<NoLineReason> no_line_reason_of_key(std::string_view key);

struct RunSummary {
    // Loans listed per reason, and prompts listed, in the table for people; JSON lists all.
    static constexpr std::size_t kExamples = 10;

    struct NoLine {
        std::vector<std::string> loans; // every loan of the reason, in loan order
    };
    struct Prompt {
        std::string loan;
        std::string text;
    };

    std::int64_t run_id = 0;
    Period period;
    std::string codes;
    bool dry_run = false;             // computed and rolled back: nothing was written
    std::optional<RunStatus> status;  // what the run's record says it is now; none for the run just made
    std::optional<VoidRecord> voided; // for a void run
    bool lines_pruned = false;        // a past run whose lines (and loans without lines) prune removed
    std::string started;
    std::string finished;
    double seconds = 0.0; // measured for a run just made; for a stored one, from STARTED to FINISHED, to the second
    int decimals = 2;     // the currency's decimals, as the payroll's settings give them: what people read
    std::int64_t loans = 0;
    std::int64_t entries = 0;
    std::map<std::string, ConceptTotals> concepts; // by concept code
    // The runs of this summary (it, the one in force before it) whose totals are as they were
    // added, not exact (TotalsRead::as_added): their lines are pruned, their totals stored
    // without remainders.
    std::vector<std::int64_t> totals_as_added;
    bool totals_finite = true; // whether every total of concepts is surely a finite number
    double magnitudes = 0.0;   // the sum of every line's |value|: while finite, so is every total
    // The lines in force for the period before this run (before) against this run's (after),
    // per concept.
    Comparison in_force;
    std::map<NoLineReason, NoLine> no_line; // by reason
    std::int64_t prompt_count = 0;          // stop prompts shown
    std::vector<Prompt> prompts;            // the first kExamples of them, in order
    std::int64_t trace_lines = 0;           // trace lines the module wrote
    std::string trace_path;                 // where they are ("-": standard output); "" when not kept
    std::string trace_failure;              // why they are not where asked (after the run landed); "" when they are

    // Adds one loan's call. process_type_p: the run codes' process type is P; count is the
    // caller-supplied count of the loan (GLO:NUMERO). Answers the loan's reason when it got
    // no line.
    std::optional<NoLineReason> add(const std::string& loan, const call::Effects& effects, bool process_type_p, std::int32_t count);
    std::int64_t loans_without_lines() const;
};

// Why the loan got no line, from what its call did; REQUIRES: the call posted no entry.
NoLineReason no_line_reason(const call::Effects& effects, bool process_type_p, std::int32_t count);

// The summary of a past run as it stored it: counts, totals per concept beside the lines in
// force before it (the period's latest earlier run that is not void), every loan without
// lines with its reason, its prompts, and its void. Throws a bad-input error when there is no such run.
RunSummary stored_summary(db::Connection& connection, std::int64_t run);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_RUN_SUMMARY_H
