// The floor programs on a PostgreSQL payroll database (floor_pg.cc).
#ifndef TRELM_BENCH_FLOOR_PG_H
#define TRELM_BENCH_FLOOR_PG_H

#include <string>

#include "floor_reference.h"

namespace trelm::bench {

// The run's database work alone, straight on libpq; how is "roundtrip", "pipeline" or "copy".
// Prints its line; answers the exit status.
int floor_pg(const std::string& target, const std::string& how, const payroll::Period& period, const std::string& codes,
             const Reference& reference);

} // namespace trelm::bench

#endif // TRELM_BENCH_FLOOR_PG_H
