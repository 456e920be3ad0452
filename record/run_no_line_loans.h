// The loans of a run that got no line (RUN_NO_LINES), counted by reason and read one reason at
// a time in loan-number order (by bytes), so that a reader lists them without holding them: a
// large run has many.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_RECORD_RUN_NO_LINE_LOANS_H
#define TRELM_RECORD_RUN_NO_LINE_LOANS_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace trelm::payroll {

// How many loans of the run got no line, for each reason key stored (RUN_NO_LINES.REASON).
// Throws base::Error.
std::vector<std::pair<std::string, std::int64_t>> run_no_line_counts(db::Connection& connection, std::int64_t run);

// Calls each with every loan of the run stored with the reason key, in loan-number order (by
// bytes); the loan is valid during the call. Throws base::Error, and whatever each throws.
void for_each_no_line_loan(db::Connection& connection, std::int64_t run, std::string_view reason_key,
                           const std::function<void(const std::string& loan)>& each);

} // namespace trelm::payroll

#endif // TRELM_RECORD_RUN_NO_LINE_LOANS_H
