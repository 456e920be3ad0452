#include "payroll/loan_case.h"

#include "base/error.h"
#include "db/column_type.h"

namespace trelm::payroll {

call::Case loan_case(const RunInputs& inputs, const LoanRow& loan) {
    call::Case c;
    fill_loan_case(inputs, loan, c);
    return c;
}

void fill_loan_case(const RunInputs& inputs, const LoanRow& loan, call::Case& c) {
    auto type = inputs.loan_types.find(loan.loan_type);
    if (type == inputs.loan_types.end())
        throw base::Error(base::ErrorKind::bad_input, "table MSP, row N_PRESTAMO " + db::quote_value(loan.msp.N_PRESTAMO) +
                                                          ", column TIPO: the loan type " + db::quote_value(loan.loan_type) +
                                                          " is not in table CMP");
    c.globals.ANO = inputs.year_text;
    c.globals.MES = inputs.month_text;
    c.globals.STRING = inputs.codes;
    c.globals.NUMERO = loan.numero;
    c.globals.VALORES = loan.valores;
    c.globals.TASA = loan.tasa;
    c.msp = loan.msp;
    c.cmp = type->second;
    c.pcpr = inputs.pcpr;
    // A run's settings are the same for every loan: a case that holds them already keeps them.
    if (c.settings != inputs.settings) c.settings = inputs.settings;
    c.balances = loan.balances;
    c.mndc.emplace();
}

} // namespace trelm::payroll
