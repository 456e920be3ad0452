#include "payroll/period_run.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>

#include "base/error.h"
#include "base/number_text.h"
#include "calc/run_codes.h"
#include "db/schema.h"
#include "payroll/cached_index.h"
#include "payroll/compare.h"
#include "payroll/finite_values.h"
#include "payroll/loan_call.h"
#include "payroll/loan_case.h"
#include "payroll/loan_writer.h"
#include "payroll/trace_file.h"
#include "record/kept_inputs.h"
#include "record/loan_reader.h"
#include "record/period_lock.h"
#include "record/run_inputs.h"
#include "record/run_store.h"
#include "store/index_backend.h"

namespace trelm::payroll {
namespace {

RunSummary run_in_transaction(db::Connection& connection, const call::Module& module, const RunOptions& options, TraceFile& trace,
                              RunObserver& observer) {
    RunSummary summary;
    summary.period = options.period;
    summary.codes = options.codes;
    summary.dry_run = options.dry_run;
    summary.started = utc_now();
    // An older schema is upgraded here, in the run's own transaction: it lands with the run,
    // and a dry run or a run that stops undoes it with everything else.
    db::upgrade_schema(connection);
    // Another run of the same period waits here (or stops with a message) until this one ends.
    lock_period(connection, options.period);

    RunInputs inputs = load_run_inputs(connection, options.period, options.codes);
    summary.decimals = currency_decimals(connection);
    const std::int64_t total = count_loans(connection);
    const bool type_p = calc::process_type_is_p(options.codes);

    // The lines this run would supersede, taken before its own RUNS row exists.
    const CompareSide in_force = in_force_side(connection, options.period);
    RunWriter writer(connection, options.period, options.codes, summary.started);
    summary.run_id = writer.id();
    LoanWriter rows(connection);
    auto backend = store::index_backend(connection);
    CachedIndex index(*backend);
    // What each loan is computed from, kept with the run so that it can be called again as now.
    KeptInputsWriter kept(connection, writer.id());
    IndexRowsRead index_rows;
    index.report_rows_to([&index_rows](const MNDC_Record& row) { index_rows.add(row); });

    // The loan being settled, for the hooks: its number and its row id (LoanRow::row_id). One
    // object, so that each hook holds two references at most and fits in its std::function
    // without a heap allocation of its own when call_once() plugs it in for every loan.
    struct Current {
        std::string loan;
        std::int64_t row = 0;
        std::string unwritable; // what of the loan's rewrite is not finite (non_finite_rewrite), "" when all is
    } current;
    LoanHooks hooks;
    hooks.index = &index;
    hooks.trace_kept = trace.kept();
    hooks.wrapper = options.host_wrapper;
    hooks.on_rewrite = [&rows, &current](const MSP_Record& record, std::string& error) {
        // A rewrite that would store an infinity is not written: the run stops after the call
        // with bad input naming it (check_finite_effects), so the module goes on as usual.
        current.unwritable = non_finite_rewrite(record);
        if (!current.unwritable.empty()) return true;
        try {
            rows.rewrite(current.loan, current.row, record);
            return true;
        } catch (const base::Error& e) {
            error = e.what();
            return false;
        }
    };
    hooks.on_trace = [&trace](std::string_view line, std::string& error) { return trace.write(line, error); };
    hooks.on_prompt = [&observer, &current](std::string_view text) { observer.prompt(current.loan, text); };

    try {
        LoanReader reader(connection);
        LoanRow loan;
        call::Case loan_case;  // kept from loan to loan, so that its texts and maps keep their room
        call::Effects effects; // the same
        PostedLine line;
        while (reader.next(loan)) {
            if (observer.stop_requested()) throw RunInterrupted("interrupted before loan " + loan.msp.N_PRESTAMO);
            current.loan = loan.msp.N_PRESTAMO;
            current.row = loan.row_id;
            current.unwritable.clear();
            fill_loan_case(inputs, loan, loan_case);
            call_for_loan(module, loan_case, hooks, effects);
            check_finite_effects(loan_case, loan.loan_type, current.unwritable, effects);
            line.loan = current.loan;
            line.employee = loan.msp.EMPLEADO;
            line.line_no = 0;
            for (const call::PostedEntry& entry : effects.tab_n) {
                ++line.line_no;
                line.concepto = entry.Concepto;
                line.valor = entry.Valor;
                line.origen = entry.Origen;
                line.factor = entry.Factor;
                writer.add_line(line);
            }
            for (const std::string& prompt : effects.prompts) writer.add_prompt(current.loan, prompt);
            kept.add_loan(loan, effects);
            rows.flush_when_due();
            if (std::optional<NoLineReason> reason = summary.add(current.loan, effects, type_p, loan.numero))
                writer.add_no_line(current.loan, no_line_reason_key(*reason));
            if (!summary.totals_finite) check_finite_totals(summary.concepts, loan_case, loan.loan_type);
            // What the loan row held before, for a void of this run to put back.
            if (effects.rewritten && std::memcmp(&effects.vlr_k, &loan.msp.VLR_K, sizeof(double)) != 0)
                writer.add_vlr_k_change(current.loan, loan.msp.VLR_K, effects.vlr_k);
            observer.progress(summary.loans, total);
        }
        // Every open MNDC result goes before the transaction ends.
        release_host();
        index.clear();
        trace.close();
    } catch (...) {
        release_host();
        index.clear();
        throw;
    }
    if (observer.stop_requested()) throw RunInterrupted("interrupted after the last loan");
    check_finite_sum(summary.concepts);
    std::map<std::string, ConceptTotals> before;
    if (in_force.run != 0) before = run_concept_totals(connection, in_force.run);
    summary.in_force =
        compare_totals(in_force, before, CompareSide{options.dry_run ? "this dry run" : "run " + std::to_string(writer.id()), writer.id()},
                       summary.concepts);
    const std::int64_t in_force_entries = summary.in_force.before_total().entries;
    if (!options.dry_run && !options.force && in_force.run != 0 && summary.entries * 2 < in_force_entries) {
        const std::string question = "this run posts " + base::grouped(summary.entries) + " entries; the lines in force for " +
                                     options.period.text() + " (run " + std::to_string(in_force.run) + ") have " +
                                     base::grouped(in_force_entries) + ", more than twice as many";
        if (!observer.confirm_small_run(question)) throw RunRefused(question + "; the run was not landed (give --force to land it)");
    }
    summary.finished = utc_now();
    rows.flush();
    kept.finish(inputs, index_rows);
    writer.finish(summary.loans, summary.entries, summary.finished, summary.concepts);
    return summary;
}

} // namespace

RunSummary run_period(db::Connection& connection, const call::Module& module, const RunOptions& options, RunObserver& observer) {
    db::check_schema_before_writing(connection);
    const auto start = std::chrono::steady_clock::now();
    RunSummary summary;
    std::optional<TraceFile> made_trace;
    try {
        made_trace.emplace(options.trace_path);
    } catch (const base::Error& e) {
        if (e.kind() != base::ErrorKind::bad_input) throw;
        throw RunNotStarted(e.what());
    }
    TraceFile& trace = *made_trace;
    if (options.dry_run) {
        // The same work in the same transaction as a run, which is then undone whole.
        db::in_transaction(
            connection, [&] { summary = run_in_transaction(connection, module, options, trace, observer); }, db::TransactionEnd::roll_back);
        summary.run_id = 0;
    } else {
        try {
            db::in_transaction(connection, [&] { summary = run_in_transaction(connection, module, options, trace, observer); });
        } catch (const base::Error& e) {
            if (e.kind() != base::ErrorKind::outcome_unknown) throw;
            // The run may have landed: its trace stays.
            trace.keep();
            throw RunOutcomeUnknown(e.what(), trace.location());
        }
    }
    // The run has landed (or the dry run is done): nothing from here on may throw.
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    summary.trace_lines = trace.lines();
    summary.trace_failure = trace.publish(options.trace_output != nullptr ? *options.trace_output : std::cout);
    summary.trace_path = trace.location();
    return summary;
}

std::string utc_now() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace trelm::payroll
