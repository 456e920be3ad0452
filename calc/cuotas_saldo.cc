// CuotasSaldo: the remaining installment count n_r_k and the outstanding balance SldTtl.
//
// Process type P takes both from the caller (GLO_NUMERO, GLO_VALORES), unchanged. Any other
// process type computes the count from the loan row, (CANT_1 - CANT_2) / DIVISOR, keeping the
// fraction; a count not above 0 becomes 1, and then the AJUSTE text is subtracted, so the
// result may again be 0 or below. The balance is the host's outstanding balance of the loan.
#include <cstdint>

#include "calc/balances.h"
#include "calc/decimal.h"
#include "calc/text.h"
#include "calc/trace_text.h"
#include "calc/work_area.h"

namespace trelm::calc {
namespace {

// (CANT_1 - CANT_2) / DIVISOR. The difference is taken exactly, so extreme counts cannot wrap
// around; both operands are then exact REALs and one correctly rounded division gives the
// REAL nearest the decimal quotient. A divisor of 0 gives 0, which the lower bound lifts to 1.
double installment_quotient(const MSP_Record& msp) {
    const std::int64_t difference = std::int64_t{msp.CANT_1} - std::int64_t{msp.CANT_2};
    if (msp.DIVISOR == 0) return 0.0;
    return static_cast<double>(difference) / static_cast<double>(msp.DIVISOR);
}

} // namespace

void CuotasSaldo(WorkArea& w) {
    const MSP_Record& msp = *w.host.msp;
    if (w.process_is_p()) {
        w.n_r_k = static_cast<REAL>(GLO_NUMERO);
        w.SldTtl = GLO_VALORES;
        if (w.tracing()) {
            EscribeTraza(w, trace_text(" Prestamo", field_text(msp.N_PRESTAMO), " n_r_k$ ", w.n_r_k, " SldTtl$ ", w.SldTtl, " ANO ",
                                       field_text(GLO_ANO), " Mes ", field_text(GLO_MES)));
        }
        return;
    }

    w.n_r_k = installment_quotient(msp);
    if (!(w.n_r_k > 0.0)) w.n_r_k = 1.0;
    w.n_r_k = w.n_r_k - text_to_real(field_text(msp.AJUSTE));
    w.SldTtl = request_balance(w, Balance::outstanding);
    if (w.tracing()) {
        EscribeTraza(w, trace_text(" SldTtl$ ", w.SldTtl, " MSP:N_PRESTAMO ", field_text(msp.N_PRESTAMO), " n_r_k$ ", w.n_r_k,
                                   " NroCuotasC$ ", w.NroCuotasC));
    }
}

} // namespace trelm::calc
