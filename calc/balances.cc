#include "calc/balances.h"

#include "calc/text.h"
#include "host/brantel.h"

namespace trelm::calc {

REAL request_balance(const WorkArea& w, Balance kind) {
    // The outstanding-balance and interest-base requests share one selector pair (1, omitted);
    // the iM-base request has its own (0, 1).
    // Each text as its field holds it, terminated even when the field is full.
    char loan[sizeof w.host.msp->N_PRESTAMO + 1];
    char concept_code[sizeof w.host.cmp->Cpto_k + 1];
    copy_terminated(loan, field_text(w.host.msp->N_PRESTAMO));
    copy_terminated(concept_code, field_text(w.host.cmp->Cpto_k));
    switch (kind) {
    case Balance::outstanding: return O_SLDMSP(loan, concept_code, 0, 1, BRT_OMIT);
    case Balance::interest_base: return O_SLDMSP(loan, concept_code, 6, 1, BRT_OMIT);
    case Balance::im_base: return O_SLDMSP(loan, concept_code, 0, 0, 1);
    }
    return 0.0; // not reached: every kind is handled above
}

} // namespace trelm::calc
