#include "db/loan_call.h"

#include "db/column_type.h"
#include "db/db_error.h"
#include "tool/host_setup.h"

namespace trelm::db {

tool::Effects call_for_loan(const tool::Module& module, const tool::Case& loan_case, const LoanHooks& hooks) {
    tool::reset_host_state();
    tool::put_case_state(loan_case);
    refhost::Session& session = refhost::session();
    session.index = hooks.index;
    session.on_rewrite = hooks.on_rewrite;
    session.on_trace = hooks.on_trace;
    session.on_prompt = hooks.on_prompt;
    module.call();
    tool::Effects effects = tool::collect_effects();
    if (!effects.host_failures.empty())
        throw DbError("loan " + quote_value(loan_case.msp.N_PRESTAMO) + ": " + effects.host_failures.front());
    return effects;
}

void release_host() { tool::reset_host_state(); }

} // namespace trelm::db
