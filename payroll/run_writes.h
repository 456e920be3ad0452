// What a period run writes for its loans, in the order the loans are settled: the rewrites of
// the loan rows, the posted lines, the stop prompts, the kept inputs, the loans without a line
// and the VLR_K each row held before. Every write goes through here, on one of two paths:
//
// - after_each_call: each write is made at once, on the calling thread;
// - beside_the_calls: the writes are kept in blocks of loans and made on a writer thread of
//   their own, on the run's connection, while the calling thread calls the next loans (read
//   on other connections: db::Connection::open_snapshot_reader, loans_ahead.h). The writer makes
//   the very same statements in the very same order, so the database ends byte for byte as
//   on the other path. The calling thread must not use the run's connection until finish()
//   returns or the object is gone.
//
// A write that fails on the writer thread stops it; its error is thrown on the calling thread
// by the next end_loan() or by finish(), and the run then rolls back as it would have. The
// loans called meanwhile write nothing.
//
// Threads: the calling thread only, one run at a time.
#ifndef TRELM_PAYROLL_RUN_WRITES_H
#define TRELM_PAYROLL_RUN_WRITES_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/batch_handoff.h"
#include "call/effects.h"
#include "host/records.h"
#include "payroll/loan_writer.h"
#include "record/kept_inputs.h"
#include "record/loan_reader.h"
#include "record/run_store.h"

namespace trelm::payroll {

// Where a run's writes are made (see above).
enum class WritesPlace { beside_the_calls, after_each_call };

class RunWrites {
  public:
    // REQUIRES: the writers outlive this object and work on the run's connection.
    RunWrites(RunWriter& run, LoanWriter& rows, KeptInputsWriter& kept, WritesPlace place);
    // Stops the writer thread, dropping the writes it was not given yet.
    ~RunWrites();
    RunWrites(const RunWrites&) = delete;
    RunWrites& operator=(const RunWrites&) = delete;

    // The module's rewrite of the loan row read, during its call: written unless
    // LoanWriter::needs_writing() says the row holds it already. Throws base::Error when the
    // record names another loan, and, after each call, when the row was not written.
    void rewrite(const LoanRow& read, const MSP_Record& record);

    // After the loan's call, in this order: the loan as read, whose number and employee go
    // with its lines; each entry the call posted, numbered from 1; each stop prompt it showed;
    // the loan's inputs, kept with whether the call rewrote the row and the VLR_K it wrote
    // (encoded here, many loans to a RUN_LOAN_INPUTS row, which is written once full); the loan rows' updates written once their writer
    // asks for it; the reason it got no line, when it got none; the VLR_K its row held before,
    // when the call changed it. Then end_loan().
    void loan(const LoanRow& read);
    void entry(const call::PostedEntry& entry);
    void prompt(const std::string& text);
    void kept(const LoanRow& read, bool rewritten, double vlr_k_written);
    void rows_when_due();
    void no_line(const char* reason);
    void vlr_k_change(double before, double after);
    // Ends the writes of one loan: beside the calls, a full block goes to the writer thread.
    // Throws the error of a write that failed there.
    void end_loan();

    // Makes every write not made yet and ends the writer thread, so that the run's connection
    // is the calling thread's again. Throws the error of a write that failed.
    void finish();
    // After finish(): stores the kept loans that did not fill a row.
    void store_last_kept();

  private:
    struct Rewrite {
        std::string loan;
        std::int64_t row_id;
        MSP_Record record;
    };
    struct LoanStart {
        std::string loan;     // N_PRESTAMO as read
        std::string employee; // EMPLEADO as read
    };
    struct Prompt {
        std::string text;
    };
    struct RowsWhenDue {};
    struct NoLine {
        const char* reason; // a key of no_line_reason_key(), which lives as long as the program
    };
    struct VlrKChange {
        double before;
        double after;
    };
    // The module's record and a row of kept loans are large: held apart, so that a block's entries
    // stay small.
    using Write = std::variant<call::PostedEntry, LoanStart, std::unique_ptr<Rewrite>, Prompt, std::unique_ptr<KeptLoanRow>, RowsWhenDue,
                               NoLine, VlrKChange>;

    void start_loan(const LoanStart& loan);
    void keep(Write write);
    // Makes one write, on whichever thread holds the connection: the writes of a loan are
    // made after its loan() write, which they take the loan from.
    void make(const Write& write);
    // The block being filled goes to the writer thread, and the next is taken to fill.
    void hand_over();
    void write_blocks();
    void rethrow_failure();
    void stop();

    RunWriter& run_;
    LoanWriter& rows_;
    KeptInputsWriter& kept_;
    const WritesPlace place_;

    // The state of the writes being made, the writer thread's while it runs.
    PostedLine line_; // the last line of the loan whose writes these are: its number and employee

    KeptLoanRow kept_row_; // the calling thread's: the loans kept for the next RUN_LOAN_INPUTS row

    // Beside the calls: two blocks, one filled while the writer makes the other.
    base::BatchHandoff<std::vector<Write>> blocks_{2};
    std::vector<Write>* filling_ = nullptr; // the calling thread's block
    std::atomic<bool> abandoned_{false};    // the run stops: the writer makes no more writes
    std::exception_ptr failure_;            // the writer's, set before it stops the hand-off
    std::thread writer_;
};

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_RUN_WRITES_H
