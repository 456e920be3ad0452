#include "payroll/loan_call.h"

#include "base/error.h"
#include "call/host_setup.h"
#include "db/column_type.h"

namespace trelm::payroll {

bool spoils_the_call(const refhost::HostFailure& failure, bool trace_kept) {
    using refhost::FailureKind;
    using refhost::HostOperation;
    switch (failure.operation) {
    case HostOperation::set_sql:
        // The statement the module set did not run (or none was given): its stop prompt.
        return failure.kind != FailureKind::statement_failed && failure.kind != FailureKind::bad_argument;
    case HostOperation::read_next: return failure.kind != FailureKind::no_result;
    case HostOperation::append: return failure.kind != FailureKind::not_landed || trace_kept;
    default: return true;
    }
}

call::Effects call_for_loan(const call::Module& module, const call::Case& loan_case, const LoanHooks& hooks) {
    call::Effects effects;
    call_for_loan(module, loan_case, hooks, effects);
    return effects;
}

void call_for_loan(const call::Module& module, const call::Case& loan_case, const LoanHooks& hooks, call::Effects& effects) {
    call::call_once(module, loan_case, hooks, hooks.wrapper, effects);
    for (const refhost::HostFailure& failure : effects.host_failures) {
        if (!spoils_the_call(failure, hooks.trace_kept)) continue;
        const std::string message = "loan " + db::quote_value(loan_case.msp.N_PRESTAMO) + ": " + failure.text;
        // A stored row that the record cannot take is the data's fault, and the text names it.
        if (failure.kind == refhost::FailureKind::bad_row) throw base::Error(base::ErrorKind::bad_input, message);
        throw base::Error(base::ErrorKind::host, message);
    }
}

void release_host() { call::reset_host_state(); }

} // namespace trelm::payroll
