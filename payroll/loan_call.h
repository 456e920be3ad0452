// One call of TRELM for one loan of the payroll database, on a host set up exactly as `trelm
// call` sets it up for the loan's case (call/host_setup.h), with the run's own hooks plugged
// in: the MNDC back end, the sink of MSP rewrites, of trace lines and of stop prompts.
//
// Threads: works on the calling thread's reference-host session and on the process-wide
// globals and queue, so one thread at a time settles loans.
#ifndef TRELM_PAYROLL_LOAN_CALL_H
#define TRELM_PAYROLL_LOAN_CALL_H

#include <functional>
#include <string>
#include <string_view>

#include "payroll/injected_fault.h"
#include "host/records.h"
#include "refhost/session.h"
#include "call/case_file.h"
#include "call/effects.h"
#include "call/module_loader.h"

namespace trelm::payroll {

// What stands behind the host's files during the call; see refhost::Session for each hook.
struct LoanHooks {
    refhost::IndexBackend* index = nullptr;
    std::function<bool(const MSP_Record& row, std::string& error)> on_rewrite;
    std::function<bool(std::string_view line, std::string& error)> on_trace;
    std::function<void(std::string_view text)> on_prompt;
    bool trace_kept = true;               // whether on_trace keeps the lines (a trace file was asked for)
    const InjectedFault* fault = nullptr; // a host fault to inject (TRELM_FAULT), or none
};

// Puts the case into a fresh host, plugs the hooks in, calls TRELM once and answers what the
// call did. Throws DbError naming the loan and the operation when a host operation did not do
// its work and going on would lose or misstate data (a rewrite or an append that did not land,
// a failed MNDC read, a balance that could not be answered): the call's results are then not
// to be trusted. A failed MNDC statement does not throw: the module shows it to the operator
// in its stop prompt and goes on with its default rate, as designed, and the prompt is among
// the effects. Nor does a trace append when no trace is kept (trace_kept false).
call::Effects call_for_loan(const call::Module& module, const call::Case& loan_case, const LoanHooks& hooks);

// Back to a fresh host, every hook and open MNDC result dropped; call before the connection
// behind the hooks goes.
void release_host();

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_LOAN_CALL_H
