// The three balance requests the calculation makes of the host's function library, each for
// the current loan (MSP.N_PRESTAMO) and the k line's concept (CMP.Cpto_k).
#ifndef TRELM_CALC_BALANCES_H
#define TRELM_CALC_BALANCES_H

#include "calc/work_area.h"

namespace trelm::calc {

enum class Balance { outstanding, interest_base, im_base };

// The balance the host answers; used as it comes.
REAL request_balance(const WorkArea& w, Balance kind);

} // namespace trelm::calc

#endif // TRELM_CALC_BALANCES_H
