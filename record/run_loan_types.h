// The loan type (MSP.TIPO) each loan of a run was computed with, as the run saw it, so that
// totals per loan type of a stored run stay what they were however the loan table changes
// later. Read loan by loan beside the run's lines, a stored row of loans at a time, so that
// the memory needed does not grow with the run.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_RECORD_RUN_LOAN_TYPES_H
#define TRELM_RECORD_RUN_LOAN_TYPES_H

#include <cstddef>
#include <cstdint>
#include <memory>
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

// The types of one run's loans, asked for one loan after another. Each question reads, when the
// loan lies beyond what was read last, one stored row of the run's kept loans (or a batch of the
// loan table's rows) around it: asked in loan-number order (by bytes), as the run's lines come,
// the run's loans are read once, and only their numbers and types are decoded. Each read is a
// statement of its own, run to its end, so that the questions may come while another statement
// of the connection streams rows (on a server, that statement must have its rows at hand: see
// for_each_line).
class RunLoanTypes {
  public:
    // For a run that kept its inputs, their types; else the loan table's now. Throws base::Error.
    RunLoanTypes(db::Connection& connection, std::int64_t run);
    ~RunLoanTypes();
    RunLoanTypes(const RunLoanTypes&) = delete;
    RunLoanTypes& operator=(const RunLoanTypes&) = delete;

    LoanTypeSource source() const { return source_; }

    // The type of the loan; "" for a loan the run (or, by LoanTypeSource::loan_table, the loan
    // table) does not have. Valid until the next call. Throws base::Error.
    std::string_view type_of(std::string_view loan);

  private:
    bool holds(std::string_view loan) const;
    void read_around(std::string_view loan);

    db::Connection& connection_;
    std::int64_t run_;
    LoanTypeSource source_ = LoanTypeSource::run;
    std::unique_ptr<db::Statement> row_around_; // the kept row around a loan, when the run kept its inputs
    // The loans read last, in loan-number order, with their types; they are every loan of the
    // run (or the loan table) from from_ to to_ (to the end with to_end_).
    std::vector<std::pair<std::string, std::string>> read_;
    std::string from_;
    std::string to_;
    bool to_end_ = false;
    bool any_read_ = false;
    std::size_t at_ = 0; // in read_, the loan found last
};

} // namespace trelm::payroll

#endif // TRELM_RECORD_RUN_LOAN_TYPES_H
