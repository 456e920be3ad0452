// The loans of a run in loan-number order, as LoanReader gives them, read a batch ahead on a
// thread of their own where the run has a connection to spare for it (a second reader of its
// snapshot: db::Connection::open_snapshot_reader), so that the calls do not wait for the
// database; else read on the calling thread.
//
// A read that fails on the reading thread is thrown on the calling thread where its batch
// would have begun, after every loan read before it, as LoanReader throws it.
//
// Threads: the calling thread only; the reading thread uses only the connection it was given.
#ifndef TRELM_PAYROLL_LOANS_AHEAD_H
#define TRELM_PAYROLL_LOANS_AHEAD_H

#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/batch_handoff.h"
#include "db/connection.h"
#include "record/loan_reader.h"

namespace trelm::payroll {

class LoansAhead {
  public:
    // Reads from own on a thread of its own when own is given (and keeps it), else from here
    // on the calling thread. REQUIRES: here outlives this object.
    LoansAhead(db::Connection& here, std::unique_ptr<db::Connection> own);
    // Stops the reading thread.
    ~LoansAhead();
    LoansAhead(const LoansAhead&) = delete;
    LoansAhead& operator=(const LoansAhead&) = delete;

    // The next loan into loan (whose room it may take for a later loan): true when there was
    // one, false at the end. Throws as LoanReader::next().
    bool next(LoanRow& loan);

  private:
    struct Batch {
        std::vector<LoanRow> loans; // kept from batch to batch, so that their texts keep their room
        std::size_t count = 0;      // loans of it read
    };

    void read_batches();

    std::unique_ptr<db::Connection> own_;
    std::optional<LoanReader> here_; // when the loans are read on the calling thread
    base::BatchHandoff<Batch> batches_{2};
    Batch* current_ = nullptr; // the batch the calling thread takes its loans from
    std::size_t position_ = 0;
    bool ended_ = false;
    std::thread reader_;
};

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_LOANS_AHEAD_H
