#include "testing/faulty_host.h"

namespace trelm::testing {

void FaultyHost::wrap(const call::Case& c) {
    if (!fault_.loan.empty() && fault_.loan != c.msp.N_PRESTAMO) return;
    injector_.inject(fault_.faults);
}

} // namespace trelm::testing
