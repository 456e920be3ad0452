#include "payroll/explain.h"

#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/number_text.h"
#include "base/shown_text.h"
#include "db/column_type.h"
#include "db/schema.h"
#include "payroll/cached_index.h"
#include "payroll/loan_call.h"
#include "payroll/loan_case.h"
#include "payroll/replay.h"
#include "record/run_inputs.h"
#include "store/index_backend.h"

namespace trelm::payroll {
namespace {

// The key of the trace switch setting that the module reads.
constexpr const char* kTraceSwitch = "MSP:DEBUGTRELM";

} // namespace

Explanation explain_loan(db::Connection& connection, const call::Module& module, const Period& period, const std::string& codes,
                         const std::string& loan_number) {
    return LoanExplainer(connection, module, period, codes).explain(loan_number);
}

LoanExplainer::LoanExplainer(db::Connection& connection, const call::Module& module, const Period& period, const std::string& codes)
    : connection_(connection), module_(module) {
    db::check_schema(connection);
    inputs_ = load_run_inputs(connection, period, codes);
    decimals_ = currency_decimals(connection);
}

Explanation LoanExplainer::explain(const std::string& loan_number) {
    std::optional<LoanRow> loan = read_loan(connection_, loan_number);
    if (!loan) throw base::Error(base::ErrorKind::bad_input, "table MSP has no loan N_PRESTAMO " + db::quote_value(loan_number));

    Explanation explanation;
    explanation.loan = *loan;
    explanation.decimals = decimals_;
    explanation.loan_case = loan_case(inputs_, *loan);
    explanation.loan_case.settings[kTraceSwitch] = "1";

    auto backend = store::index_backend(connection_);
    // The index rows its statements read, to name those that changed since a run.
    CachedIndex index(*backend);
    IndexRowsRead rows;
    index.report_rows_to([&rows](const MNDC_Record& row) { rows.add(row); });
    LoanHooks hooks; // no rewrite sink: the row stays as stored; trace lines stay in the journal
    hooks.index = &index;
    hooks.on_prompt = [](std::string_view) {}; // shown in the explanation instead
    try {
        explanation.effects = call_for_loan(module_, explanation.loan_case, hooks);
    } catch (...) {
        release_host();
        index.clear();
        throw;
    }
    release_host();
    index.clear();
    explanation.inputs = inputs_;
    explanation.index_rows = rows.rows();
    return explanation;
}

namespace {

// What the tables hold now for the loan, as a run would keep it.
KeptRun today_run(const Explanation& today) {
    KeptRun run;
    run.inputs = today.inputs;
    run.index_rows = today.index_rows;
    return run;
}

KeptLoan today_loan(const Explanation& today) {
    KeptLoan loan;
    loan.loan = today.loan;
    loan.rewritten = today.effects.rewritten;
    loan.vlr_k_written = today.effects.vlr_k;
    return loan;
}

} // namespace

RunExplanation explain_run_loan(db::Connection& connection, const call::Module& module, std::int64_t run, const std::string& loan_number) {
    db::check_schema(connection);
    std::optional<RunRecord> record = find_run(connection, run);
    if (!record) throw base::Error(base::ErrorKind::bad_input, "there is no run " + std::to_string(run) + " (see `trelm runs`)");
    const KeptRun kept = read_kept_run(connection, run);
    std::optional<KeptLoan> loan = read_kept_loan(connection, run, loan_number);
    if (!loan)
        throw base::Error(base::ErrorKind::bad_input,
                          "run " + std::to_string(run) + " settled no loan N_PRESTAMO " + db::quote_value(loan_number));
    RunExplanation e;
    e.run = *record;
    e.loan = std::move(*loan);
    e.replay = replay_loan(module, kept, e.loan, ReplayTrace::on);
    e.posted = loan_lines(connection, run, loan_number);
    e.differences = replay_differences(e.posted, e.loan, e.replay);
    return e;
}

PeriodExplanation explain_in_force(db::Connection& connection, const call::Module& module, const Period& period, const std::string& codes,
                                   const std::string& loan_number) {
    PeriodExplanation e;
    e.today = explain_loan(connection, module, period, codes, loan_number);
    std::optional<std::int64_t> run = run_in_force(connection, period);
    if (!run) return e;
    e.in_force = find_run(connection, *run);
    e.posted = loan_lines(connection, *run, loan_number);
    e.kept = kept_state(connection, *run);
    const KeptLoan today = today_loan(e.today);
    // Without the run's record of the loan row, today's call is held against the posted lines alone.
    KeptLoan as_posted = today;
    if (e.kept == KeptState::kept) {
        const KeptRun kept = read_kept_run(connection, *run);
        e.kept_loan = read_kept_loan(connection, *run, loan_number);
        e.changes = input_changes(kept, e.kept_loan ? &*e.kept_loan : nullptr, today_run(e.today), &today);
        if (e.kept_loan) as_posted = *e.kept_loan;
    }
    e.differences = replay_differences(e.posted, as_posted, e.today.effects, OtherCall::recomputation);
    return e;
}

} // namespace trelm::payroll
