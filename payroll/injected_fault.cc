#include "payroll/injected_fault.h"

#include <charconv>

#include "db/db_error.h"
#include "refhost/brantel_session.h"

namespace trelm::payroll {
namespace {

[[noreturn]] void bad_fault(std::string_view text, std::string_view why) {
    throw db::DbError("TRELM_FAULT=\"" + std::string(text) + "\": " + std::string(why) +
                  "; expected set_sql, read_at:N, rewrite, trace_append, queue_append or balance, optionally followed "
                  "by @LOAN");
}

} // namespace

void InjectedFault::apply(std::string_view loan_number) const {
    if (!loan.empty() && loan != loan_number) return;
    refhost::session().faults = faults;
    refhost::brantel_session().fail_balances = fail_balances;
}

InjectedFault parse_injected_fault(std::string_view text) {
    InjectedFault fault;
    std::string_view op = text;
    if (const auto at = text.find('@'); at != std::string_view::npos) {
        op = text.substr(0, at);
        fault.loan = std::string(text.substr(at + 1));
        if (fault.loan.empty()) bad_fault(text, "no loan number after @");
    }
    if (op == "set_sql") {
        fault.faults.set_sql = true;
    } else if (op == "rewrite") {
        fault.faults.rewrite = true;
    } else if (op == "trace_append") {
        fault.faults.trace_append = true;
    } else if (op == "queue_append") {
        fault.faults.queue_append = true;
    } else if (op == "balance") {
        fault.fail_balances = true;
    } else if (op.starts_with("read_at:")) {
        const std::string_view digits = op.substr(8);
        int n = -1;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n < 0) {
            bad_fault(text, "read_at needs a read index, a whole number 0 or more");
        }
        fault.faults.read_at = n;
    } else {
        bad_fault(text, "unknown operation \"" + std::string(op) + "\"");
    }
    return fault;
}

} // namespace trelm::payroll
