// One run of a payroll period at a time: the lock a run (and a void of a run) takes on its
// period inside its transaction, so that two runs of one period started together run one
// after the other, while runs of other periods go on.
//
// Threads: as the connection.
#ifndef TRELM_RECORD_PERIOD_LOCK_H
#define TRELM_RECORD_PERIOD_LOCK_H

#include "db/connection.h"
#include "record/period.h"

namespace trelm::payroll {

// Inside the connection's current transaction, makes sure no other run of period runs at the
// same time: another connection holding it makes this wait for a while, then throw a busy
// error saying so. Held until the transaction ends.
void lock_period(db::Connection& connection, const Period& period);

} // namespace trelm::payroll

#endif // TRELM_RECORD_PERIOD_LOCK_H
