#include "record/period_lock.h"

#include <string>

namespace trelm::payroll {

void lock_period(db::Connection& connection, const Period& period) {
    // The key YYYYMM: one lock a period, none of them 0.
    connection.lock_in_transaction(period.year * 100 + period.month,
                                   "another run of period " + period.text() + " is in progress; try again when it has finished");
}

} // namespace trelm::payroll
