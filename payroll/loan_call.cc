#include "payroll/loan_call.h"

#include "db/column_type.h"
#include "db/db_error.h"
#include "call/host_setup.h"

namespace trelm::payroll {
namespace {

// Whether a host failure, as the reference host words it, makes the call's results unfit to
// keep. A failed MNDC statement is the one failure the module itself handles (the stop
// prompt, then its default rate), and the read that follows it finds no result, as the module
// expects; an RRU append loses nothing when no trace is kept.
bool spoils_the_call(std::string_view failure, bool trace_kept) {
    if (failure.starts_with("VSD_SetSQL on MNDC:")) return false;
    if (failure.starts_with("VSD_Next on ACCESS:MNDC: no result to read")) return false;
    if (failure.starts_with("VSD_Append on RRU:")) return trace_kept;
    return true;
}

} // namespace

call::Effects call_for_loan(const call::Module& module, const call::Case& loan_case, const LoanHooks& hooks) {
    call::reset_host_state();
    call::put_case_state(loan_case);
    refhost::Session& session = refhost::session();
    session.index = hooks.index;
    session.on_rewrite = hooks.on_rewrite;
    session.on_trace = hooks.on_trace;
    session.on_prompt = hooks.on_prompt;
    if (hooks.fault != nullptr) hooks.fault->apply(loan_case.msp.N_PRESTAMO);
    module.call();
    call::Effects effects = call::collect_effects();
    for (const std::string& failure : effects.host_failures) {
        if (spoils_the_call(failure, hooks.trace_kept))
            throw db::DbError("loan " + db::quote_value(loan_case.msp.N_PRESTAMO) + ": " + failure);
    }
    return effects;
}

void release_host() { call::reset_host_state(); }

} // namespace trelm::payroll
