#include "payroll/explain.h"

#include <algorithm>
#include <cstring>

#include "db/column_type.h"
#include "base/error.h"
#include "payroll/cached_index.h"
#include "payroll/loan_call.h"
#include "payroll/replay.h"
#include "payroll/loan_case.h"
#include "payroll/run_inputs.h"
#include "base/number_text.h"
#include "payroll/text_columns.h"
#include "db/schema.h"
#include "base/shown_text.h"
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

void print_line(std::ostream& out, int n, const std::string& code, double value, const std::string& origin, double factor) {
    out << "  " << pad_right(std::to_string(n), 3) << pad_right(base::shown_text(code), 9) << pad_right(base::plain_decimal(value), 22)
        << pad_right(base::shown_text(origin), 8) << base::plain_decimal(factor) << "\n";
}

void print_line_heading(std::ostream& out) {
    out << "\n  " << pad_right("#", 3) << pad_right("Concept", 9) << pad_right("Value", 22) << pad_right("Origin", 8) << "Factor\n";
}

void print_entries(std::ostream& out, const std::vector<call::PostedEntry>& entries) {
    if (entries.empty()) {
        out << " none\n";
        return;
    }
    print_line_heading(out);
    int n = 0;
    for (const call::PostedEntry& entry : entries) print_line(out, ++n, entry.Concepto, entry.Valor, entry.Origen, entry.Factor);
}

void print_posted(std::ostream& out, const std::vector<PostedLine>& lines) {
    if (lines.empty()) {
        out << " none\n";
        return;
    }
    print_line_heading(out);
    for (const PostedLine& line : lines) print_line(out, line.line_no, line.concepto, line.valor, line.origen, line.factor);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The posted lines and the replayed entries, line by line in two halves, each line marked
// "same" when both halves agree bit for bit.
void print_beside(std::ostream& out, const std::vector<PostedLine>& posted, const std::vector<call::PostedEntry>& replay) {
    if (posted.empty() && replay.empty()) {
        out << " none on either side\n";
        return;
    }
    auto half = [](const std::string& code, double value, const std::string& origin, double factor) {
        return pad_right(base::shown_text(code), 9) + pad_right(base::plain_decimal(value), 22) + pad_right(base::shown_text(origin), 8) +
               pad_right(base::plain_decimal(factor), 8);
    };
    const std::string blank(47, ' ');
    out << "\n  " << pad_right("#", 3) << pad_right("Posted: concept, value, origin, factor", 47) << "| "
        << pad_right("Replayed: concept, value, origin, factor", 47) << "\n";
    for (std::size_t i = 0; i < std::max(posted.size(), replay.size()); ++i) {
        const PostedLine* p = i < posted.size() ? &posted[i] : nullptr;
        const call::PostedEntry* r = i < replay.size() ? &replay[i] : nullptr;
        const bool same = p && r && p->concepto == r->Concepto && same_bits(p->valor, r->Valor) && p->origen == r->Origen &&
                          same_bits(p->factor, r->Factor);
        out << "  " << pad_right(std::to_string(i + 1), 3) << (p ? half(p->concepto, p->valor, p->origen, p->factor) : blank) << "| "
            << (r ? half(r->Concepto, r->Valor, r->Origen, r->Factor) : blank) << (same ? "same" : "DIFFERS") << "\n";
    }
}

void print_call_details(std::ostream& out, const call::Effects& effects) {
    out << "Balances asked:";
    if (effects.balance_requests.empty()) out << " none";
    for (const std::string& request : effects.balance_requests) out << " " << request;
    out << "\nIndex statements:";
    if (effects.sql.empty()) out << " none";
    out << "\n";
    for (const std::string& statement : effects.sql) out << "  " << base::shown_text(statement) << "\n";
    out << "Prompts:";
    if (effects.prompts.empty()) out << " none";
    out << "\n";
    for (const std::string& prompt : effects.prompts) out << "  " << base::shown_text(prompt) << "\n";
}

void print_trace(std::ostream& out, const call::Effects& effects) {
    for (const std::string& line : effects.rru) out << "  " << base::shown_text(line) << "\n";
}

std::string rewrite_text(bool rewritten, double vlr_k) {
    return rewritten ? "VLR_K " + base::plain_decimal(vlr_k) + " written" : "left as it was";
}

void print_changes(std::ostream& out, const std::vector<InputChange>& changes) {
    for (const InputChange& change : changes)
        out << "  " << pad_right(std::string(moved_name(change.moved)), 9) << base::shown_text(change.field) << "  "
            << (change.before.empty() ? "(none)" : base::shown_text(change.before)) << " \u2192 "
            << (change.after.empty() ? "(none)" : base::shown_text(change.after)) << "\n";
}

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
    if (!loan) throw base::Error(base::ErrorKind::bad_input, "run " + std::to_string(run) + " settled no loan N_PRESTAMO " + db::quote_value(loan_number));
    RunExplanation e;
    e.run = *record;
    e.loan = std::move(*loan);
    e.replay = replay_loan(module, kept, e.loan, ReplayTrace::on);
    e.posted = loan_lines(connection, run, loan_number);
    e.differences = replay_differences(e.posted, e.loan, e.replay);
    return e;
}

void print_run_explanation(std::ostream& out, const RunExplanation& e) {
    const std::string run = "run " + std::to_string(e.run.id);
    out << "Loan " << base::shown_text(e.loan.loan.msp.N_PRESTAMO) << ", employee " << base::shown_text(e.loan.loan.msp.EMPLEADO) << ", loan type "
        << base::shown_text(e.loan.loan.loan_type) << "\n"
        << "Run " << e.run.id << " of period " << e.run.period.text() << " (" << base::shown_text(e.run.status) << "), run codes \""
        << base::shown_text(e.run.codes) << "\", finished " << base::shown_text(e.run.finished) << "\n\n";
    out << "Trace (the call replayed from what " << run << " kept, trace on):\n";
    print_trace(out, e.replay);
    out << "\nLines posted by " << run << " (from its record), beside the replay:";
    print_beside(out, e.posted, e.replay.tab_n);
    out << "\nLoan row: " << run << " " << rewrite_text(e.loan.rewritten, e.loan.vlr_k_written) << "; the replay "
        << rewrite_text(e.replay.rewritten, e.replay.vlr_k) << "\n";
    print_call_details(out, e.replay);
    if (e.differences.empty()) {
        out << "\nThe replay gives exactly what " << run << " posted, bit for bit.\n";
    } else {
        out << "\nFAULT: the replay differs from what " << run << " posted:\n";
        for (const std::string& difference : e.differences) out << "  " << base::shown_text(difference) << "\n";
    }
    out << "Nothing was written to the database.\n";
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

void print_period_explanation(std::ostream& out, const PeriodExplanation& e, const Period& period, const std::string& codes) {
    const Explanation& t = e.today;
    out << "Loan " << base::shown_text(t.loan.msp.N_PRESTAMO) << ", employee " << base::shown_text(t.loan.msp.EMPLEADO) << ", loan type "
        << base::shown_text(t.loan.loan_type) << "\n"
        << "Period " << period.text() << ", run codes \"" << base::shown_text(codes) << "\"\n\n";
    if (!e.in_force) {
        out << "Lines posted: none (no run of " << period.text() << " is in force)\n";
    } else {
        const std::string run = "run " + std::to_string(e.in_force->id);
        out << "Lines posted (" << run << ", in force for " << period.text() << ", run codes \"" << base::shown_text(e.in_force->codes) << "\"):";
        print_posted(out, e.posted);
        if (e.kept_loan) out << "Loan row: " << run << " " << rewrite_text(e.kept_loan->rewritten, e.kept_loan->vlr_k_written) << "\n";
        out << "\n";
        if (e.differences.empty()) {
            out << "Today's tables give the same lines" << (e.kept_loan ? " and loan row" : "") << " as " << run << " posted.\n";
        } else {
            out << "Today's tables would give something else than " << run << " posted:\n";
            for (const std::string& difference : e.differences) out << "  " << base::shown_text(difference) << "\n";
        }
        if (e.kept != KeptState::kept) {
            out << "Which inputs changed since cannot be said: " << base::shown_text(not_kept_message(e.in_force->id, e.kept)) << ".\n";
        } else if (!e.kept_loan) {
            out << run << " did not settle this loan.\n";
        } else if (!e.changes.empty()) {
            out << "Inputs changed since " << run << ":\n";
            print_changes(out, e.changes);
        } else if (!e.differences.empty()) {
            out << "No input changed since " << run << ".\n";
        }
    }
    out << "\nRecomputed on today's tables (not posted):\n";
    out << "Trace (what the module did, in order):\n";
    print_trace(out, t.effects);
    out << "\nLines of the recomputation:";
    print_entries(out, t.effects.tab_n);
    out << "\nLoan row: a run now would " << (t.effects.rewritten ? "write VLR_K " + base::plain_decimal(t.effects.vlr_k) : std::string("leave it as it is"))
        << " (now " << base::plain_decimal(t.loan.msp.VLR_K) << ")\n";
    print_call_details(out, t.effects);
    out << "\nNothing was written to the database.\n";
}

void print_explanation(std::ostream& out, const Explanation& e, const Period& period, const std::string& codes) {
    const call::Effects& effects = e.effects;
    out << "Loan " << base::shown_text(e.loan.msp.N_PRESTAMO) << ", employee " << base::shown_text(e.loan.msp.EMPLEADO) << ", loan type "
        << base::shown_text(e.loan.loan_type) << "\n"
        << "Period " << period.text() << ", run codes \"" << base::shown_text(codes) << "\"\n\n";

    out << "Trace (what the module did, in order):\n";
    for (const std::string& line : effects.rru) out << "  " << base::shown_text(line) << "\n";

    out << "\nLines of this call (computed now on today's tables, not posted):";
    if (effects.tab_n.empty()) {
        out << " none\n";
    } else {
        out << "\n  " << pad_right("#", 3) << pad_right("Concept", 9) << pad_left("Value", 20) << "  " << pad_right("Exact value", 22)
            << pad_right("Origin", 8) << "Factor\n";
        int n = 0;
        for (const call::PostedEntry& entry : effects.tab_n)
            out << "  " << pad_right(std::to_string(++n), 3) << pad_right(base::shown_text(entry.Concepto), 9)
                << pad_left(base::money_text(entry.Valor, e.decimals), 20) << "  " << pad_right(base::plain_decimal(entry.Valor), 22)
                << pad_right(base::shown_text(entry.Origen), 8) << base::plain_decimal(entry.Factor) << "\n";
    }

    out << "\nLoan row: ";
    if (effects.rewritten)
        out << "the run would write VLR_K " << base::plain_decimal(effects.vlr_k) << " (now " << base::plain_decimal(e.loan.msp.VLR_K) << ")\n";
    else
        out << "the run would leave it as it is (VLR_K " << base::plain_decimal(e.loan.msp.VLR_K) << ")\n";

    out << "Balances asked:";
    if (effects.balance_requests.empty()) out << " none";
    for (const std::string& request : effects.balance_requests) out << " " << request;
    out << "\nIndex statements:";
    if (effects.sql.empty()) out << " none";
    out << "\n";
    for (const std::string& statement : effects.sql) out << "  " << base::shown_text(statement) << "\n";
    out << "Prompts:";
    if (effects.prompts.empty()) out << " none";
    out << "\n";
    for (const std::string& prompt : effects.prompts) out << "  " << base::shown_text(prompt) << "\n";
    out << "\nNothing was written to the database.\n";
}

} // namespace trelm::payroll
