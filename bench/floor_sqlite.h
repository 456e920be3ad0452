// The floor programs on an SQLite payroll database.
#ifndef TRELM_BENCH_FLOOR_SQLITE_H
#define TRELM_BENCH_FLOOR_SQLITE_H

#include <string>

#include "floor_reference.h"

namespace trelm::bench {

// floor-min: the run's database work alone, straight on the SQLite API (floor_min_sqlite.cc).
// Prints its line; answers the exit status.
int floor_min_sqlite(const std::string& path, const payroll::Period& period, const std::string& codes, const Reference& reference);

// floor-lean: the same kind of database work on a minimal schema of its own, made beside path
// from its loans (floor_lean_sqlite.cc). Prints its line; answers the exit status.
int floor_lean_sqlite(const std::string& path, const Reference& reference);

} // namespace trelm::bench

#endif // TRELM_BENCH_FLOOR_SQLITE_H
