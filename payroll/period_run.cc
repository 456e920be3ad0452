#include "payroll/period_run.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "payroll/cached_index.h"
#include "db/db_error.h"
#include "payroll/loan_call.h"
#include "payroll/loan_case.h"
#include "payroll/loan_reader.h"
#include "payroll/loan_writer.h"
#include "payroll/run_inputs.h"
#include "payroll/run_store.h"
#include "payroll/trace_file.h"
#include "db/schema.h"
#include "calc/run_codes.h"

namespace trelm::payroll {
namespace {

RunSummary run_in_transaction(db::Connection& connection, const call::Module& module, const RunOptions& options, TraceFile& trace,
                              RunObserver& observer) {
    RunSummary summary;
    summary.period = options.period;
    summary.codes = options.codes;
    summary.started = utc_now();
    // Another run of the same period waits here (or stops with a message) until this one ends.
    connection.lock_period(options.period.year, options.period.month);

    RunInputs inputs = load_run_inputs(connection, options.period, options.codes);
    const std::int64_t total = count_loans(connection);
    const bool type_p = calc::process_type_is_p(options.codes);

    RunWriter writer(connection, options.period, options.codes, summary.started);
    summary.run_id = writer.id();
    LoanWriter rows(connection);
    auto backend = connection.index_backend();
    CachedIndex index(*backend);

    std::string current; // the loan being settled, for the hooks
    LoanHooks hooks;
    hooks.index = &index;
    hooks.trace_kept = trace.kept();
    hooks.wrapper = options.host_wrapper;
    std::int64_t current_row = 0; // its row id (LoanRow::row_id)
    hooks.on_rewrite = [&](const MSP_Record& record, std::string& error) {
        try {
            rows.rewrite(current, current_row, record);
            return true;
        } catch (const db::DbError& e) {
            error = e.what();
            return false;
        }
    };
    hooks.on_trace = [&](std::string_view line, std::string& error) { return trace.write(line, error); };
    hooks.on_prompt = [&](std::string_view text) { observer.prompt(current, text); };

    try {
        LoanReader reader(connection);
        LoanRow loan;
        call::Case loan_case; // kept from loan to loan, so that its texts and maps keep their room
        PostedLine line;
        while (reader.next(loan)) {
            if (observer.stop_requested()) throw RunInterrupted("interrupted before loan " + loan.msp.N_PRESTAMO);
            current = loan.msp.N_PRESTAMO;
            current_row = loan.row_id;
            fill_loan_case(inputs, loan, loan_case);
            call::Effects effects = call_for_loan(module, loan_case, hooks);
            line.loan = current;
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
            for (const std::string& prompt : effects.prompts) writer.add_prompt(current, prompt);
            rows.flush_when_due();
            summary.add(current, effects, type_p, loan.numero);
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
    summary.finished = utc_now();
    rows.flush();
    writer.finish(summary.loans, summary.entries, summary.finished);
    return summary;
}

} // namespace

RunSummary run_period(db::Connection& connection, const call::Module& module, const RunOptions& options, RunObserver& observer) {
    db::prepare_schema(connection);
    const auto start = std::chrono::steady_clock::now();
    RunSummary summary;
    TraceFile trace(options.trace_path);
    try {
        db::in_transaction(connection, [&] { summary = run_in_transaction(connection, module, options, trace, observer); });
    } catch (const db::CommitOutcomeUnknown& e) {
        // The run may have landed: its trace stays.
        trace.keep();
        throw RunOutcomeUnknown(e.what(), trace.location());
    }
    // The run has landed: nothing from here on may throw.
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
