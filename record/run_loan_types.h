// The loan type (MSP.TIPO) each loan of a run was computed with, as the run saw it, so that
// totals per loan type of a stored run stay what they were however the loan table changes
// later.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_RECORD_RUN_LOAN_TYPES_H
#define TRELM_RECORD_RUN_LOAN_TYPES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.h"

namespace trelm::payroll {

// Where a run's loan types come from.
enum class LoanTypeSource {
    run,        // the inputs the run kept: the types it computed with
    loan_table, // the run kept no inputs (made before trelm kept them): the loan table's types now
};

class RunLoanTypes {
  public:
    // The types of the run's loans: from its kept inputs, or from the loan table as it is now
    // for a run that kept none. Throws base::Error.
    static RunLoanTypes read(db::Connection& connection, std::int64_t run);

    // The type of the loan; "" for a loan the run (or, by LoanTypeSource::loan_table, the loan
    // table) does not have.
    std::string_view type_of(std::string_view loan) const;
    LoanTypeSource source() const { return source_; }

  private:
    void add(const std::string& loan, const std::string& type);

    LoanTypeSource source_ = LoanTypeSource::run;
    std::vector<std::string> types_;                           // each type once
    std::vector<std::pair<std::string, std::uint32_t>> loans_; // loan number and its type's place in types_, by loan number
};

} // namespace trelm::payroll

#endif // TRELM_RECORD_RUN_LOAN_TYPES_H
