// One call of TRELM for one loan of the payroll database, made through call::call_once() on a
// host set up exactly as `trelm call` sets it up for the loan's case, with the run's own hooks
// plugged in: the MNDC back end, the sink of MSP rewrites, of trace lines and of stop prompts.
//
// Threads: works on the calling thread's reference-host session and on the process-wide
// globals and queue, so one thread at a time settles loans.
#ifndef TRELM_PAYROLL_LOAN_CALL_H
#define TRELM_PAYROLL_LOAN_CALL_H

#include "call/call_once.h"
#include "call/case_file.h"
#include "call/effects.h"
#include "call/module_loader.h"
#include "refhost/host_failure.h"

namespace trelm::payroll {

// What stands behind the host's files during the call (call::Hooks), and how to judge the
// call's failures.
struct LoanHooks : call::Hooks {
    bool trace_kept = true;               // whether on_trace keeps the lines (a trace file was asked for)
    call::HostWrapper* wrapper = nullptr; // wraps the host's services of every call (tests), or none
};

// Whether a host failure makes the call's results unfit to keep. A failed MNDC statement is
// the one failure the module itself handles (the stop prompt, then its default rate), and the
// read that follows it finds no result, as the module expects; an RRU append that did not land
// loses nothing when no trace is kept (trace_kept false). Every other failure spoils the call.
bool spoils_the_call(const refhost::HostFailure& failure, bool trace_kept);

// Makes the call and answers what it did. Throws base::Error naming the loan and the operation
// when a host failure spoils the call (a rewrite or an append that did not land, a failed MNDC
// read, a balance that could not be answered): going on would lose or misstate data; the
// the error is bad input when the read found a stored MNDC row holding a value that its record
// cannot take (NaN, a text for a number), which the message names. A failed MNDC statement
// does not throw: its prompt is among the effects.
call::Effects call_for_loan(const call::Module& module, const call::Case& loan_case, const LoanHooks& hooks);
// The same, with the effects put into an Effects given, reusing its room (call::call_once()).
void call_for_loan(const call::Module& module, const call::Case& loan_case, const LoanHooks& hooks, call::Effects& effects);

// Back to a fresh host, every hook and open MNDC result dropped; call before the connection
// behind the hooks goes.
void release_host();

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_LOAN_CALL_H
