#include "payroll/finite_values.h"

#include <cmath>

#include "base/error.h"
#include "db/column_type.h"

namespace trelm::payroll {
namespace {

std::string number(double value) { return db::quote_value(db::ValueView(value)); }

std::string loan_name(const call::Case& loan) { return "loan " + db::quote_value(std::string_view(loan.msp.N_PRESTAMO)); }

const char* const kStops = "; the run stops before it lands (nothing was written): correct the inputs and run it again";

} // namespace

std::string loan_inputs_text(const call::Case& loan, const std::string& loan_type) {
    const call::CaseMsp& msp = loan.msp;
    const call::CaseBalances& balances = loan.balances;
    const call::CaseCmp& cmp = loan.cmp;
    return "MSP MONTO_T " + number(msp.MONTO_T) + ", VLR_K " + number(msp.VLR_K) + ", CANT_1 " + std::to_string(msp.CANT_1) + ", CANT_2 " +
           std::to_string(msp.CANT_2) + ", DIVISOR " + std::to_string(msp.DIVISOR) + "; BALANCES outstanding " +
           number(balances.outstanding) + ", interest_base " + number(balances.interest_base) + ", im_base " + number(balances.im_base) +
           "; CMP " + db::quote_value(std::string_view(loan_type)) + " Tasa_i " + number(cmp.Tasa_i) + ", Ptos_i " + number(cmp.Ptos_i) +
           ", Tasa_S " + number(cmp.Tasa_S) + ", Tasa_iM " + number(cmp.Tasa_iM) + ", Ptos_iM " + number(cmp.Ptos_iM) + "; GLO_VALORES " +
           number(loan.globals.VALORES) + ", GLO_TASA " + number(loan.globals.TASA);
}

std::string non_finite_rewrite(const MSP_Record& record) {
    const double monto_t = record.MONTO_T;
    const double vlr_k = record.VLR_K;
    if (!std::isfinite(vlr_k)) return "VLR_K " + number(vlr_k);
    if (!std::isfinite(monto_t)) return "MONTO_T " + number(monto_t);
    return "";
}

void check_finite_effects(const call::Case& loan_case, const std::string& loan_type, const std::string& unwritable,
                          const call::Effects& effects) {
    if (!unwritable.empty())
        throw base::Error(base::ErrorKind::bad_input, loan_name(loan_case) + ": the rewrite of its MSP row would store " + unwritable +
                                                          ", not a finite number; its inputs: " + loan_inputs_text(loan_case, loan_type) +
                                                          kStops);
    int line_no = 0;
    for (const call::PostedEntry& entry : effects.tab_n) {
        ++line_no;
        if (std::isfinite(entry.Valor) && std::isfinite(entry.Factor)) continue;
        throw base::Error(base::ErrorKind::bad_input, loan_name(loan_case) + ": its line " + std::to_string(line_no) + " of concept " +
                                                          db::quote_value(std::string_view(entry.Concepto)) + " would post the value " +
                                                          number(entry.Valor) + " with the factor " + number(entry.Factor) +
                                                          ", not finite numbers; its inputs: " + loan_inputs_text(loan_case, loan_type) +
                                                          kStops);
    }
}

void check_finite_totals(const std::map<std::string, ConceptTotals>& concepts, const call::Case& loan_case, const std::string& loan_type) {
    for (const auto& [code, totals] : concepts) {
        if (std::isfinite(totals.total.value())) continue;
        throw base::Error(base::ErrorKind::bad_input,
                          "the total of concept " + db::quote_value(std::string_view(code)) + " goes beyond the largest number (" +
                              number(totals.total.value()) + ") once the lines of " + loan_name(loan_case) + " are added (" +
                              std::to_string(totals.entries) +
                              " entries of the concept so far); its inputs: " + loan_inputs_text(loan_case, loan_type) + kStops);
    }
}

void check_finite_sum(const std::map<std::string, ConceptTotals>& concepts) {
    base::ExactSum all;
    std::string each;
    for (const auto& [code, totals] : concepts) {
        all += totals.total;
        each += (each.empty() ? "" : ", ") + db::quote_value(std::string_view(code)) + " " + number(totals.total.value());
    }
    if (!std::isfinite(all.value()))
        throw base::Error(base::ErrorKind::bad_input, "the total of all concepts goes beyond the largest number (" + number(all.value()) +
                                                          "): the totals per concept are " + each + kStops);
}

} // namespace trelm::payroll
