#include "payroll/explain.h"

#include "db/column_type.h"
#include "base/error.h"
#include "payroll/loan_call.h"
#include "payroll/loan_case.h"
#include "payroll/run_inputs.h"
#include "base/number_text.h"
#include "payroll/text_columns.h"
#include "db/schema.h"
#include "base/shown_text.h"

namespace trelm::payroll {
namespace {

// The key of the trace switch setting that the module reads.
constexpr const char* kTraceSwitch = "MSP:DEBUGTRELM";

} // namespace

Explanation explain_loan(db::Connection& connection, const call::Module& module, const Period& period, const std::string& codes,
                         const std::string& loan_number) {
    return LoanExplainer(connection, module, period, codes).explain(loan_number);
}

LoanExplainer::LoanExplainer(db::Connection& connection, const call::Module& module, const Period& period, const std::string& codes)
    : connection_(connection), module_(module) {
    db::check_schema(connection);
    inputs_ = load_run_inputs(connection, period, codes);
    decimals_ = currency_decimals(connection);
}

Explanation LoanExplainer::explain(const std::string& loan_number) {
    std::optional<LoanRow> loan = read_loan(connection_, loan_number);
    if (!loan) throw base::Error(base::ErrorKind::bad_input, "table MSP has no loan N_PRESTAMO " + db::quote_value(loan_number));

    Explanation explanation;
    explanation.loan = *loan;
    explanation.decimals = decimals_;
    explanation.loan_case = loan_case(inputs_, *loan);
    explanation.loan_case.settings[kTraceSwitch] = "1";

    auto backend = connection_.index_backend();
    LoanHooks hooks; // no rewrite sink: the row stays as stored; trace lines stay in the journal
    hooks.index = backend.get();
    hooks.on_prompt = [](std::string_view) {}; // shown in the explanation instead
    try {
        explanation.effects = call_for_loan(module_, explanation.loan_case, hooks);
    } catch (...) {
        release_host();
        throw;
    }
    release_host();
    return explanation;
}

void print_explanation(std::ostream& out, const Explanation& e, const Period& period, const std::string& codes) {
    const call::Effects& effects = e.effects;
    out << "Loan " << base::shown_text(e.loan.msp.N_PRESTAMO) << ", employee " << base::shown_text(e.loan.msp.EMPLEADO) << ", loan type "
        << base::shown_text(e.loan.loan_type) << "\n"
        << "Period " << period.text() << ", run codes \"" << base::shown_text(codes) << "\"\n\n";

    out << "Trace (what the module did, in order):\n";
    for (const std::string& line : effects.rru) out << "  " << base::shown_text(line) << "\n";

    out << "\nLines posted:";
    if (effects.tab_n.empty()) {
        out << " none\n";
    } else {
        out << "\n  " << pad_right("#", 3) << pad_right("Concept", 9) << pad_left("Value", 20) << "  " << pad_right("Exact value", 22)
            << pad_right("Origin", 8) << "Factor\n";
        int n = 0;
        for (const call::PostedEntry& entry : effects.tab_n)
            out << "  " << pad_right(std::to_string(++n), 3) << pad_right(base::shown_text(entry.Concepto), 9)
                << pad_left(base::money_text(entry.Valor, e.decimals), 20) << "  " << pad_right(base::plain_decimal(entry.Valor), 22)
                << pad_right(base::shown_text(entry.Origen), 8) << base::plain_decimal(entry.Factor) << "\n";
    }

    out << "\nLoan row: ";
    if (effects.rewritten)
        out << "the run would write VLR_K " << base::plain_decimal(effects.vlr_k) << " (now " << base::plain_decimal(e.loan.msp.VLR_K) << ")\n";
    else
        out << "the run would leave it as it is (VLR_K " << base::plain_decimal(e.loan.msp.VLR_K) << ")\n";

    out << "Balances asked:";
    if (effects.balance_requests.empty()) out << " none";
    for (const std::string& request : effects.balance_requests) out << " " << request;
    out << "\nIndex statements:";
    if (effects.sql.empty()) out << " none";
    out << "\n";
    for (const std::string& statement : effects.sql) out << "  " << base::shown_text(statement) << "\n";
    out << "Prompts:";
    if (effects.prompts.empty()) out << " none";
    out << "\n";
    for (const std::string& prompt : effects.prompts) out << "  " << base::shown_text(prompt) << "\n";
    out << "\nNothing was written to the database.\n";
}

} // namespace trelm::payroll
