// What a run keeps of the inputs each loan was computed from, so that any loan of a past run
// can be called again exactly as the run called it, however the tables have changed since.
//
// Kept compactly in two tables. RUN_INPUTS holds, once per run, what its loans share: the
// period, the run codes, the PCPR row, the settings, the loan types of CMP and the index rows
// that the run's statements read (the union over its loans; a statement selects one origin's
// rows in date order, so that union answers every loan's statements as the table did).
// RUN_LOAN_INPUTS holds what is each loan's own, many loans to a row in loan-number order: the
// MSP fields, the loan type's key, the caller-supplied inputs, the balances and what the call
// wrote to the loan row. Each is a short text of its own encoding (numbers as the shortest
// digits that read back as the very same double), read back only here.
//
// A run made before these tables existed has none of it; a pruned run has it removed with its
// lines; a void run keeps it.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_RECORD_KEPT_INPUTS_H
#define TRELM_RECORD_KEPT_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "call/case_file.h"
#include "call/effects.h"
#include "db/connection.h"
#include "host/records.h"
#include "record/loan_reader.h"
#include "record/run_inputs.h"

namespace trelm::payroll {

// What a run's loans share, as the run read it.
struct KeptRun {
    RunInputs inputs;                          // period, codes, PCPR, settings, loan types
    std::vector<call::CaseMndcRow> index_rows; // the index rows read, in origin and date order
};

// What one loan of a run was computed from, and what its call wrote to the loan row.
struct KeptLoan {
    LoanRow loan; // the MSP fields, loan type, caller-supplied inputs and balances (row_id 0)
    bool rewritten = false;
    double vlr_k_written = 0.0; // VLR_K as the call's rewrite wrote it, when rewritten
};

// The index rows that a run's statements read, each once, whatever the order they come in.
class IndexRowsRead {
  public:
    void add(const MNDC_Record& row);
    // In origin and date order.
    std::vector<call::CaseMndcRow> rows() const;

  private:
    std::map<std::tuple<std::string, unsigned, unsigned, unsigned>, call::CaseMndcRow> rows_;
};

// The loans of one RUN_LOAN_INPUTS row as they are kept: each loan's encoded inputs, in the
// order given, up to loans_per_row of them. What the run stores goes through here, so that
// anything storing the same loans stores the very same rows.
class KeptLoanRow {
  public:
    static constexpr std::size_t kLoansPerRow = 256;
    explicit KeptLoanRow(std::size_t loans_per_row = kLoansPerRow);

    // Adds the loan as read for the run, with whether its call rewrote the loan row and the
    // VLR_K that rewrite wrote; answers whether the row is now full.
    bool add(const LoanRow& loan, bool rewritten, double vlr_k_written);
    std::size_t loans() const { return pending_; }
    const std::string& first_loan() const { return first_loan_; }
    const std::string& last_loan() const { return last_loan_; }
    const std::string& text() const { return text_; } // the INPUTS column
    // Empties the row for the next loans, keeping the room its texts have.
    void clear();

  private:
    std::size_t loans_per_row_;
    std::string text_;
    std::string first_loan_;
    std::string last_loan_;
    std::size_t pending_ = 0;
};

// The text of the RUN_INPUTS row: what the run's loans share.
std::string kept_run_text(const RunInputs& inputs, const IndexRowsRead& index_rows);

// Keeps the inputs of one run, inside the connection's current transaction.
class KeptInputsWriter {
  public:
    // REQUIRES: connection outlives the writer; the run's RUNS row is written.
    KeptInputsWriter(db::Connection& connection, std::int64_t run);

    // Stores the loans of row, when it holds any, as one row. Throws base::Error.
    void store(const KeptLoanRow& row);
    // Writes the loans stored and what the run's loans share. Throws base::Error.
    void finish(const RunInputs& inputs, const IndexRowsRead& index_rows);

  private:
    std::int64_t run_;
    std::unique_ptr<db::RowWriter> loans_;
    std::unique_ptr<db::RowWriter> shared_;
};

// What a run keeps of a loan, or why it has none to give.
enum class KeptState {
    kept,        // the run's inputs are there
    before_kept, // the run was made before trelm kept its inputs
    pruned,      // the run was pruned: its lines and inputs are gone
};

// Whether the run has its inputs kept. REQUIRES: the run exists.
KeptState kept_state(db::Connection& connection, std::int64_t run);

// The message for a run without kept inputs: "run 3 was made before trelm kept its inputs".
std::string not_kept_message(std::int64_t run, KeptState state);

// What the run's loans share; throws a bad-input error with not_kept_message when the run has none,
// base::Error when what is stored cannot be read back.
KeptRun read_kept_run(db::Connection& connection, std::int64_t run);

// The loan's kept inputs, or nothing when the run had no such loan; throws as read_kept_run.
std::optional<KeptLoan> read_kept_loan(db::Connection& connection, std::int64_t run, const std::string& loan_number);

// read_kept_loan for one loan after another of a run: the stored row read last is kept with
// the numbers of its loans passed over, so that loans asked for in loan-number order read
// each row once and decode each loan's number once. Each statement is reset before read()
// returns, so that others of the connection may run between the calls.
class KeptLoanReader {
  public:
    // Throws as read_kept_run when the run kept no inputs.
    KeptLoanReader(db::Connection& connection, std::int64_t run);
    ~KeptLoanReader();
    KeptLoanReader(const KeptLoanReader&) = delete;
    KeptLoanReader& operator=(const KeptLoanReader&) = delete;

    // As read_kept_loan. Throws base::Error when what is stored cannot be read back.
    std::optional<KeptLoan> read(const std::string& loan_number);

  private:
    bool row_holds(std::string_view loan_number) const;

    std::int64_t run_;
    std::unique_ptr<db::Statement> row_around_; // the row whose range may hold a loan
    std::unique_ptr<db::Statement> next_row_;   // the first loan of the row after a row
    // The row read last: its range, the first loan of the row after it, its text.
    bool has_row_ = false;
    std::string first_loan_;
    std::string last_loan_;
    std::optional<std::string> next_first_loan_;
    std::string inputs_;
    // The numbers of the row's loans passed over so far, each with where it starts in inputs_,
    // and where the first loan not passed over starts.
    std::vector<std::pair<std::string_view, std::size_t>> heads_;
    std::size_t unread_ = 0;
};

// The loans of the stored row of the run whose range of loans holds loan_number, each with its
// loan type as the run read it, in the order kept (loan-number order), and that range.
struct KeptLoanTypes {
    std::string first_loan;
    std::string last_loan;
    std::vector<std::pair<std::string, std::string>> loans; // loan number, loan type
};

// The statement that finds a run's stored row around a loan, for kept_loan_types_around: made
// once for many calls.
std::unique_ptr<db::Statement> prepare_kept_row_around(db::Connection& connection);

// The row's loans and types around loan_number, decoding no more of each loan than its number
// and type; nothing when no stored row's range holds it (also for a run that kept no inputs).
// row_around is prepare_kept_row_around's statement, reset before this returns. Throws
// base::Error when what is stored cannot be read back.
std::optional<KeptLoanTypes> kept_loan_types_around(db::Statement& row_around, std::int64_t run, std::string_view loan_number);

// Calls each with every kept loan of the run, in loan-number order; throws as read_kept_run.
void for_each_kept_loan(db::Connection& connection, std::int64_t run, const std::function<void(const KeptLoan&)>& each);

// Calls each with the kept loans of the run whose numbers are in wanted, in loan-number order:
// only the stored rows whose range of loans holds one of them are read and decoded, so that
// a few loans of a large run cost a few rows. Throws as read_kept_run.
void for_each_kept_loan_of(db::Connection& connection, std::int64_t run, const std::set<std::string>& wanted,
                           const std::function<void(const KeptLoan&)>& each);

} // namespace trelm::payroll

#endif // TRELM_RECORD_KEPT_INPUTS_H
