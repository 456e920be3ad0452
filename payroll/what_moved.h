// What moved for the loans of a comparison of two runs (compare.h): for each loan listed, the
// kinds of input that differ between what the two runs kept of it (input_changes.h); and the
// loans of one kind alone (`trelm compare --moved rate`).
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_PAYROLL_WHAT_MOVED_H
#define TRELM_PAYROLL_WHAT_MOVED_H

#include <cstddef>

#include "db/connection.h"
#include "payroll/compare.h"
#include "record/input_changes.h"

namespace trelm::payroll {

// Names what moved for every listed loan of the comparison, reading the kept inputs of both
// sides' runs once. When a side has no run, or its run kept no inputs, nothing is named and
// comparison.moved_unknown says why. Throws base::Error when what is stored cannot be read.
void name_what_moved(db::Connection& connection, Comparison& comparison);

// Keeps of the listed loans only those for which kind moved, at most max_loans of them (the
// largest); the others count as not listed. REQUIRES name_what_moved ran.
void keep_moved(Comparison& comparison, Moved kind, std::size_t max_loans);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_WHAT_MOVED_H
