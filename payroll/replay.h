// A loan of a past run called again from what the run kept (kept_inputs.h): the same records,
// globals, settings, balances and index rows as the run put in place, whatever the tables
// hold now; and the check that the call gives back, bit for bit, what the run posted.
//
// Threads: uses the calling thread's reference-host session and the process-wide globals.
#ifndef TRELM_PAYROLL_REPLAY_H
#define TRELM_PAYROLL_REPLAY_H

#include <string>
#include <vector>

#include "call/case_file.h"
#include "call/effects.h"
#include "call/host_setup.h"
#include "call/module_loader.h"
#include "payroll/cached_index.h"
#include "record/kept_inputs.h"
#include "record/run_store.h"

namespace trelm::payroll {

// Whether the replayed call writes its trace; the run's own setting, or on.
enum class ReplayTrace { as_run, on };

// The case of the loan as the run called it (the trace switch forced on when asked).
call::Case kept_case(const KeptRun& run, const KeptLoan& loan, ReplayTrace trace);

// Calls TRELM once for the loan as the run did; nothing is written anywhere. Throws base::Error as
// call_for_loan() does.
call::Effects replay_loan(const call::Module& module, const KeptRun& run, const KeptLoan& loan, ReplayTrace trace);

// Calls loans of one run again as replay_loan does, the run's index rows put in an index
// database once for all of them rather than once a loan, and the index's statements served
// from what they delivered before, as in the run (payroll/cached_index.h).
class RunReplay {
  public:
    // REQUIRES: module and run outlive this object. Throws std::runtime_error when the index
    // rows cannot be held.
    RunReplay(const call::Module& module, const KeptRun& run);

    // The loan's call as the run made it. Throws base::Error as call_for_loan() does.
    call::Effects replay(const KeptLoan& loan, ReplayTrace trace);

  private:
    const call::Module& module_;
    const KeptRun& run_;
    call::CaseIndex index_;
    CachedIndex cached_; // over index_
};

// What names the call held against a run's record in the texts of replay_differences.
enum class OtherCall { replay, recomputation };

// Where the call differs from what the run stored for the loan (its posted lines, and the
// rewrite it kept): one text per difference, empty when they agree bit for bit.
std::vector<std::string> replay_differences(const std::vector<PostedLine>& posted, const KeptLoan& loan, const call::Effects& replay,
                                            OtherCall other = OtherCall::replay);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_REPLAY_H
