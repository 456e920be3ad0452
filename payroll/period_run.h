// `trelm run`: settles the loan deductions of one payroll period over the payroll database, as
// the payroll host does.
//
// For every loan, in loan-number order, the run makes its records current and sets the
// globals (loan_case.h), calls TRELM through the loaded module, stores each entry the call
// appended to GLO:TAB_N under the run with its loan and position, and lets the module's
// rewrite overwrite the loan row. The whole run is one transaction: it lands whole with its
// RUNS row, or not at all. A host operation that fails, a stored value of the wrong type or
// an interrupt stops it and rolls it back, leaving the database as it was before the run.
//
// Threads: uses the calling thread's reference-host session and the process-wide globals:
// one run at a time per process. The loans' writes may be made on a thread the run starts and
// ends (run_writes.h).
#ifndef TRELM_PAYROLL_PERIOD_RUN_H
#define TRELM_PAYROLL_PERIOD_RUN_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/error.h"
#include "call/call_once.h"
#include "call/module_loader.h"
#include "db/connection.h"
#include "payroll/run_summary.h"
#include "payroll/run_writes.h"
#include "record/period.h"
#include "record/run_codes.h"

namespace trelm::payroll {

struct RunOptions {
    Period period;
    std::string codes;      // run codes, what GLO_STRING receives ("" by default)
    std::string trace_path; // file that receives the trace lines (trace_file.h); "-" standard output; "": not kept
    // Compute the whole period and answer its summary, then roll everything back: nothing
    // is written and no run is recorded.
    bool dry_run = false;
    // Land the run even when it would supersede lines in force with fewer than half as many
    // entries (else the observer is asked to confirm).
    bool force = false;
    // Where the loans' writes are made (run_writes.h): beside the calls, on a thread of their
    // own, where the database can give the run a second connection that reads what it began
    // from (db::Connection::open_snapshot_reader), else after each call on this thread. The
    // database ends the same either way.
    WritesPlace writes = WritesPlace::beside_the_calls;
    std::ostream* trace_output = nullptr;      // where trace_path "-" sends the lines; null: std::cout
    call::HostWrapper* host_wrapper = nullptr; // wraps the host of every loan's call (tests: host faults), or none
};

// What the operator sees while a run goes on.
class RunObserver {
  public:
    virtual ~RunObserver() = default;
    // done loans of total are settled.
    virtual void progress(std::int64_t done, std::int64_t total) = 0;
    // The module showed a stop prompt while settling loan.
    virtual void prompt(std::string_view loan, std::string_view text) = 0;
    // Whether the operator asked the run to stop (checked before every loan).
    virtual bool stop_requested() = 0;
    // The run would supersede the lines in force with far fewer entries (question says how
    // many); whether to land it anyway. By default: no.
    virtual bool confirm_small_run(const std::string& question) {
        (void)question;
        return false;
    }
};

// The run was not landed: it would have superseded the lines in force with fewer than half as
// many entries, and neither --force nor the operator confirmed it. Rolled back.
class RunRefused : public base::Error {
  public:
    explicit RunRefused(const std::string& what) : base::Error(base::ErrorKind::bad_input, what) {}
};

// The run was refused before it began (a --trace path it may not replace): no transaction was
// started, so nothing was written and nothing is rolled back.
class RunNotStarted : public base::Error {
  public:
    explicit RunNotStarted(const std::string& what) : base::Error(base::ErrorKind::bad_input, what) {}
};

// The run was stopped by the operator and rolled back.
class RunInterrupted : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The commit of the run was under way when the connection to the database server was lost:
// the run may or may not have landed. Its trace, when one was asked for, is kept in
// trace_location().
class RunOutcomeUnknown : public base::Error {
  public:
    RunOutcomeUnknown(const std::string& what, std::string trace_location)
        : base::Error(base::ErrorKind::outcome_unknown, what), trace_location_(std::move(trace_location)) {}
    const std::string& trace_location() const { return trace_location_; }

  private:
    std::string trace_location_;
};

// Runs the period over connection with the module and answers the summary of the run that
// landed (or, for a dry run, that would have landed). Throws base::Error (bad data, failed host
// operation, back-end failure, a trace path that is no kind of path a trace may replace),
// RunRefused or RunInterrupted; in each case the transaction is rolled back and nothing of the
// run is stored. Throws RunOutcomeUnknown when the commit's
// outcome is not known. Once the run has landed nothing throws: the trace is put in place
// and, when that fails, the summary's trace_failure says why and its trace_path names the
// part file that holds the lines.
RunSummary run_period(db::Connection& connection, const call::Module& module, const RunOptions& options, RunObserver& observer);

// The time now, UTC, as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_now();

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_PERIOD_RUN_H
