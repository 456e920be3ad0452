// The loans of the payroll database, one by one in loan-number order, each with its balances,
// every value checked against its column's type.
//
// Loans are streamed: the reader holds one batch of rows at a time, fetched by key after the
// last one read, so the memory it needs does not grow with the number of loans, and the rows
// it has handed out may be rewritten while it goes on. The balances of a batch are read by a
// second statement over the same range of loan numbers, in the same order, and matched to
// their loans as both go along.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_RECORD_LOAN_READER_H
#define TRELM_RECORD_LOAN_READER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "call/case_file.h"
#include "db/checked_row.h"
#include "db/connection.h"

namespace trelm::payroll {

// One loan: its MSP row and its BALANCES rows.
struct LoanRow {
    call::CaseMsp msp;           // the MSP:RECORD fields
    std::string loan_type;       // MSP.TIPO, the key of its CMP row
    std::int32_t numero = 0;     // MSP.GLO_NUMERO: count supplied for process type P
    double valores = 0.0;        // MSP.GLO_VALORES: balance supplied for process type P
    double tasa = 0.0;           // MSP.GLO_TASA: rate supplied for rate source F
    call::CaseBalances balances; // BALANCES of the loan; a kind without a row is 0
    std::int64_t row_id = 0;     // the MSP row's rowid where the back end has one (has_rowid), else 0
    // Whether the columns a rewrite of the row writes hold values of the very types the rewrite
    // stores (texts and dates as TEXT, amounts as REAL; whole numbers are read as INTEGER
    // only), so that a rewrite of the values read would store the bytes the row holds. Known
    // where the row has a rowid (SQLite), else false.
    bool stored_as_written = false;
};

class LoanReader {
  public:
    // REQUIRES: connection outlives the reader. batch_size is the number of rows fetched at once.
    explicit LoanReader(db::Connection& connection, std::size_t batch_size = 1000);

    // The next loan in loan-number order into loan: true when there was one, false at the end.
    // Throws base::Error naming table, row and column when a stored value has the wrong type.
    bool next(LoanRow& loan);

    // The loan with that number, or nothing when MSP has no such row; throws as next() does.
    std::optional<LoanRow> find(const std::string& loan_number);

  private:
    void fetch();
    // Reads the rows of statement, which has run, into the batch.
    void read_rows(db::Statement& statement);
    // Gives the loans of the batch their balances.
    void read_balances();

    db::ResultColumns columns_;
    bool rowid_;
    std::unique_ptr<db::Statement> first_;
    std::unique_ptr<db::Statement> after_;
    std::unique_ptr<db::Statement> one_;
    std::unique_ptr<db::Statement> balances_;
    std::size_t batch_size_;
    std::vector<LoanRow> batch_; // kept from batch to batch, so that its texts keep their room
    std::size_t filled_ = 0;     // rows of batch_ that hold the current batch
    std::size_t position_ = 0;
    std::string last_key_;
    bool started_ = false;
    bool exhausted_ = false;
};

// The loan with that number, or nothing when MSP has no such row. Throws base::Error as next() does.
std::optional<LoanRow> read_loan(db::Connection& connection, const std::string& loan_number);

// The number of rows of MSP.
std::int64_t count_loans(db::Connection& connection);

// The loan table's loans from the number from on (by bytes), each with its type as the table
// holds it now (MSP.TIPO), in loan-number order, at most limit of them. Throws base::Error.
std::vector<std::pair<std::string, std::string>> loan_types_from(db::Connection& connection, std::string_view from, std::size_t limit);

} // namespace trelm::payroll

#endif // TRELM_RECORD_LOAN_READER_H
