// `trelm explain`'s model (output/explain_text.h prints it): settles one loan of the payroll database with the trace switched on, and
// changes nothing in the database: what payroll staff read to see why a loan came out as it did.
//
// Threads: uses the calling thread's reference-host session and the process-wide globals.
#ifndef TRELM_PAYROLL_EXPLAIN_H
#define TRELM_PAYROLL_EXPLAIN_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "call/case_file.h"
#include "call/effects.h"
#include "call/module_loader.h"
#include "db/connection.h"
#include "record/input_changes.h"
#include "record/kept_inputs.h"
#include "record/loan_reader.h"
#include "record/period.h"
#include "record/run_inputs.h"
#include "record/run_store.h"

namespace trelm::payroll {

struct Explanation {
    LoanRow loan;                              // the loan's row as stored
    call::Case loan_case;                      // the host state of the call, the trace switch forced on
    call::Effects effects;                     // what the call did (nothing of it was written)
    RunInputs inputs;                          // the run inputs it was settled with
    std::vector<call::CaseMndcRow> index_rows; // the index rows its statements read
    int decimals = 2;                          // the currency's decimals, as the settings give them
};

// Calls TRELM once for the loan in a run of period with the run codes, trace forced on, the
// loan row's rewrite kept in the host record only. Throws base::Error when the loan, its loan
// type or the period is not in the database, when a stored value has the wrong type, or when
// a host operation failed.
Explanation explain_loan(db::Connection& connection, const call::Module& module, const Period& period, const std::string& codes,
                         const std::string& loan_number);

// Explains loans of one payroll period with one set of run codes, reading the run's inputs
// once: what explain_loan does for each of many loans (the period report). Throws as
// explain_loan does; explain() leaves the host fresh after every loan.
class LoanExplainer {
  public:
    LoanExplainer(db::Connection& connection, const call::Module& module, const Period& period, const std::string& codes);
    Explanation explain(const std::string& loan_number);

  private:
    db::Connection& connection_;
    const call::Module& module_;
    RunInputs inputs_;
    int decimals_ = 2;
};

// A loan of a past run called again from what the run kept (kept_inputs.h), with the trace
// on, beside the lines the run posted as its record holds them.
struct RunExplanation {
    RunRecord run;
    KeptLoan loan;                        // what the loan was computed from, as the run kept it
    call::Effects replay;                 // the replayed call
    std::vector<PostedLine> posted;       // the lines the run posted for the loan, from its record
    std::vector<std::string> differences; // where the replay differs from the record; empty: bit for bit the same
};

// Replays the loan from run's record. Throws BadInput when there is no such run, the run kept
// no inputs (made before trelm kept them, or pruned) or had no such loan; DbError as
// explain_loan does.
RunExplanation explain_run_loan(db::Connection& connection, const call::Module& module, std::int64_t run, const std::string& loan_number);

// A loan in a period as posted, and as today's tables would settle it.
struct PeriodExplanation {
    Explanation today;                       // the call on today's tables (a recomputation, not posted)
    std::optional<RunRecord> in_force;       // the period's run in force, if any
    std::vector<PostedLine> posted;          // its lines for the loan, from its record
    KeptState kept = KeptState::before_kept; // whether that run kept its inputs
    std::optional<KeptLoan> kept_loan;       // what it kept of the loan, when it did
    std::vector<std::string> differences;    // where today's call differs from what was posted
    std::vector<InputChange> changes;        // the inputs that changed since, when the run kept them
};

// Explains the loan in the period: its lines in force as posted, and today's call with what
// differs and which inputs moved. Throws as explain_loan does.
PeriodExplanation explain_in_force(db::Connection& connection, const call::Module& module, const Period& period, const std::string& codes,
                                   const std::string& loan_number);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_EXPLAIN_H
