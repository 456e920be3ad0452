// `trelm explain`: settles one loan of the payroll database with the trace switched on, and
// changes nothing in the database: what payroll staff read to see why a loan came out as it did.
//
// Threads: uses the calling thread's reference-host session and the process-wide globals.
#ifndef TRELM_PAYROLL_EXPLAIN_H
#define TRELM_PAYROLL_EXPLAIN_H

#include <ostream>
#include <string>

#include "db/connection.h"
#include "payroll/loan_reader.h"
#include "payroll/period.h"
#include "payroll/run_inputs.h"
#include "call/case_file.h"
#include "call/effects.h"
#include "call/module_loader.h"

namespace trelm::payroll {

struct Explanation {
    LoanRow loan;          // the loan's row as stored
    call::Case loan_case;  // the host state of the call, the trace switch forced on
    call::Effects effects; // what the call did (nothing of it was written)
    int decimals = 2;      // the currency's decimals, as the settings give them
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

// The explanation for people: the loan, the trace lines, the entries and the loan row.
void print_explanation(std::ostream& out, const Explanation& explanation, const Period& period, const std::string& codes);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_EXPLAIN_H
