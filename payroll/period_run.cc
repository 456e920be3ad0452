#include "payroll/period_run.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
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
#include "payroll/loans_ahead.h"
#include "payroll/run_writes.h"
#include "payroll/trace_file.h"
#include "record/kept_inputs.h"
#include "record/loan_reader.h"
#include "record/period_lock.h"
#include "record/run_inputs.h"
#include "record/run_store.h"
#include "store/index_backend.h"

namespace trelm::payroll {
namespace {

// The summary of a run about to begin: what it was asked, and when it starts.
RunSummary new_summary(const RunOptions& options) {
    RunSummary summary;
    summary.period = options.period;
    summary.codes = options.codes;
    summary.dry_run = options.dry_run;
    summary.started = utc_now();
    return summary;
}

// The first statements of a run, in its own transaction: an older schema upgraded (it lands
// with the run, and a dry run or a run that stops undoes it with everything else), the period
// locked, so that another run of the same period waits here (or stops with a message) until
// this one ends, and what every loan of the period shares read; the currency's decimals go
// into summary.
RunInputs begin_run(db::Connection& connection, const RunOptions& options, RunSummary& summary) {
    db::upgrade_schema(connection);
    lock_period(connection, options.period);
    RunInputs inputs = load_run_inputs(connection, options.period, options.codes);
    summary.decimals = currency_decimals(connection);
    return inputs;
}

// A second connection that reads what the run's transaction began from, so that the index is
// read and the loans called on this thread while the run's connection writes on another (and a
// third reads the loans ahead on a thread of its own: loans_ahead.h); nothing
// where the writes stay on this thread: asked so, the back end has no such reader, or the run
// upgraded the schema (the reader would see the old one).
std::unique_ptr<db::Connection> reader_beside_writes(db::Connection& connection, WritesPlace place) {
    if (place != WritesPlace::beside_the_calls) return nullptr;
    std::unique_ptr<db::Connection> reader = connection.open_snapshot_reader();
    if (reader && reader->schema_mark().version != connection.schema_mark().version) return nullptr;
    return reader;
}

// One period run inside its transaction, from the first loan to the run's record: each step
// is a member function, called in order by run_in_transaction. The members are made in the
// order they are declared, which is the order the run needs: the lines in force are taken
// before the run's own RUNS row exists.
class PeriodRun {
  public:
    PeriodRun(db::Connection& connection, const call::Module& module, const RunOptions& options, const RunInputs& inputs, TraceFile& trace,
              RunObserver& observer, RunSummary& summary)
        : connection_(connection), module_(module), options_(options), inputs_(inputs), trace_(trace), observer_(observer),
          summary_(summary), total_loans_(count_loans(connection)), type_p_(calc::process_type_is_p(options.codes)),
          in_force_(in_force_side(connection, options.period)), writer_(connection, options.period, options.codes, summary.started),
          rows_(connection), kept_(connection, writer_.id()), snapshot_(reader_beside_writes(connection, options.writes)),
          reads_(snapshot_ ? *snapshot_ : connection), loans_reader_(snapshot_ ? connection.open_snapshot_reader() : nullptr),
          backend_(store::index_backend(reads_)), index_(*backend_),
          writes_(writer_, rows_, kept_, snapshot_ ? WritesPlace::beside_the_calls : WritesPlace::after_each_call) {
        summary_.run_id = writer_.id();
        index_.report_rows_to([this](const MNDC_Record& row) { index_rows_.add(row); });
        plug_hooks();
    }
    PeriodRun(const PeriodRun&) = delete; // the hooks hold this object
    PeriodRun& operator=(const PeriodRun&) = delete;

    // Every loan in loan-number order, called and recorded; every open MNDC result is released
    // before the transaction ends, however the loans end. Once this returns, every write of the
    // loans is made, and the run's connection is this thread's again.
    void settle_loans() {
        try {
            LoansAhead loans(reads_, std::move(loans_reader_));
            while (loans.next(loan_)) {
                if (observer_.stop_requested()) throw RunInterrupted("interrupted before loan " + loan_.msp.N_PRESTAMO);
                settle_loan();
                observer_.progress(summary_.loans, total_loans_);
            }
            writes_.finish();
            release_host();
            index_.clear();
            trace_.close();
        } catch (...) {
            release_host();
            index_.clear();
            throw;
        }
        if (observer_.stop_requested()) throw RunInterrupted("interrupted after the last loan");
        check_finite_sum(summary_.concepts);
    }

    // The summary's comparison of this run's totals with those of the lines it supersedes.
    void compare_with_lines_in_force() {
        std::map<std::string, ConceptTotals> before;
        if (in_force_.run != 0) before = run_concept_totals(connection_, in_force_.run);
        const CompareSide after{options_.dry_run ? "this dry run" : "run " + std::to_string(writer_.id()), writer_.id()};
        summary_.in_force = compare_totals(in_force_, before, after, summary_.concepts);
    }

    // A run that would supersede the lines in force with fewer than half as many entries lands
    // only with --force or the operator's yes; else it is refused (and rolled back).
    void confirm_when_small() const {
        const std::int64_t in_force_entries = summary_.in_force.before_total().entries;
        if (options_.dry_run || options_.force || in_force_.run == 0 || summary_.entries * 2 >= in_force_entries) return;
        const std::string question = "this run posts " + base::grouped(summary_.entries) + " entries; the lines in force for " +
                                     options_.period.text() + " (run " + std::to_string(in_force_.run) + ") have " +
                                     base::grouped(in_force_entries) + ", more than twice as many";
        if (!observer_.confirm_small_run(question)) throw RunRefused(question + "; the run was not landed (give --force to land it)");
    }

    // The loan rows, the kept inputs and the run's RUNS row written out in full.
    void finish_record() {
        summary_.finished = utc_now();
        rows_.flush();
        writes_.store_last_kept();
        kept_.finish(inputs_, index_rows_);
        writer_.finish(summary_.loans, summary_.entries, summary_.finished, summary_.concepts);
    }

  private:
    // The host's services as the run answers them: the module's rewrite of the loan row, its
    // trace lines and its stop prompts. Each hook holds two references at most, so that it fits
    // in its std::function without a heap allocation of its own when call_once() plugs it in
    // for every loan.
    void plug_hooks() {
        hooks_.index = &index_;
        hooks_.trace_kept = trace_.kept();
        hooks_.wrapper = options_.host_wrapper;
        hooks_.on_rewrite = [&writes = writes_, &current = current_](const MSP_Record& record, std::string& error) {
            // A rewrite that would store an infinity is not written: the run stops after the call
            // with bad input naming it (check_finite_effects), so the module goes on as usual.
            current.unwritable = non_finite_rewrite(record);
            if (!current.unwritable.empty()) return true;
            try {
                writes.rewrite(*current.read, record);
                return true;
            } catch (const base::Error& e) {
                error = e.what();
                return false;
            }
        };
        hooks_.on_trace = [&trace = trace_](std::string_view line, std::string& error) { return trace.write(line, error); };
        hooks_.on_prompt = [&observer = observer_, &current = current_](std::string_view text) { observer.prompt(current.loan, text); };
    }

    // The loan just read: called, checked, and recorded with the run.
    void settle_loan() {
        current_.loan = loan_.msp.N_PRESTAMO;
        current_.read = &loan_;
        current_.unwritable.clear();
        fill_loan_case(inputs_, loan_, loan_case_);
        call_for_loan(module_, loan_case_, hooks_, effects_);
        check_finite_effects(loan_case_, loan_.loan_type, current_.unwritable, effects_);
        record_loan();
        writes_.rows_when_due();
        if (std::optional<NoLineReason> reason = summary_.add(current_.loan, effects_, type_p_, loan_.numero))
            writes_.no_line(no_line_reason_key(*reason));
        if (!summary_.totals_finite) check_finite_totals(summary_.concepts, loan_case_, loan_.loan_type);
        // What the loan row held before, for a void of this run to put back.
        if (effects_.rewritten && std::memcmp(&effects_.vlr_k, &loan_.msp.VLR_K, sizeof(double)) != 0)
            writes_.vlr_k_change(loan_.msp.VLR_K, effects_.vlr_k);
        writes_.end_loan();
    }

    // The entries the loan's call posted, its stop prompts and what it was computed from.
    void record_loan() {
        writes_.loan(loan_);
        for (const call::PostedEntry& entry : effects_.tab_n) writes_.entry(entry);
        for (const std::string& prompt : effects_.prompts) writes_.prompt(prompt);
        writes_.kept(loan_, effects_.rewritten, effects_.vlr_k);
    }

    db::Connection& connection_;
    const call::Module& module_;
    const RunOptions& options_;
    const RunInputs& inputs_;
    TraceFile& trace_;
    RunObserver& observer_;
    RunSummary& summary_;

    const std::int64_t total_loans_;
    const bool type_p_;
    const CompareSide in_force_; // the lines this run would supersede, taken before its own RUNS row exists
    RunWriter writer_;
    LoanWriter rows_;
    KeptInputsWriter kept_;                        // what each loan is computed from, kept so that it can be called again as now
    std::unique_ptr<db::Connection> snapshot_;     // the reader beside the writes, or none
    db::Connection& reads_;                        // where the index is read, and the loans without a reader of their own
    std::unique_ptr<db::Connection> loans_reader_; // a second reader beside the writes, for the loans alone, or none
    std::unique_ptr<refhost::IndexBackend> backend_;
    CachedIndex index_;
    RunWrites writes_; // every write of the loans, made here or beside the calls
    IndexRowsRead index_rows_;
    LoanHooks hooks_;

    // The loan being settled, for the hooks: its number, its row as read and what of its
    // rewrite is not finite (non_finite_rewrite), "" when all is.
    struct Current {
        std::string loan;
        const LoanRow* read = nullptr;
        std::string unwritable;
    } current_;
    // Kept from loan to loan, so that their texts and maps keep their room.
    LoanRow loan_;
    call::Case loan_case_;
    call::Effects effects_;
};

// The steps of a period run, in its transaction.
RunSummary run_in_transaction(db::Connection& connection, const call::Module& module, const RunOptions& options, TraceFile& trace,
                              RunObserver& observer) {
    RunSummary summary = new_summary(options);
    const RunInputs inputs = begin_run(connection, options, summary);
    PeriodRun run(connection, module, options, inputs, trace, observer, summary);
    run.settle_loans();
    run.compare_with_lines_in_force();
    run.confirm_when_small();
    run.finish_record();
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
