#include "payroll/loans_ahead.h"

#include <exception>
#include <utility>

namespace trelm::payroll {
namespace {

// Loans a batch holds: as many as the reader fetches at once, so that a read that fails
// fails at the start of a batch.
constexpr std::size_t kLoansPerBatch = 1000;

} // namespace

LoansAhead::LoansAhead(db::Connection& here, std::unique_ptr<db::Connection> own) : own_(std::move(own)) {
    if (!own_) {
        here_.emplace(here);
        return;
    }
    reader_ = std::thread([this] { read_batches(); });
}

LoansAhead::~LoansAhead() {
    if (!reader_.joinable()) return;
    batches_.stop();
    reader_.join();
}

bool LoansAhead::next(LoanRow& loan) {
    if (here_) return here_->next(loan);
    while (!current_ || position_ == current_->count) {
        if (current_) batches_.give_back(current_);
        current_ = nullptr;
        if (ended_) return false;
        current_ = batches_.take_full();
        position_ = 0;
        if (!current_) {
            ended_ = true;
            return false;
        }
    }
    std::swap(loan, current_->loans[position_++]);
    return true;
}

// The reading thread: a batch at a time, until one is not full; its failure goes to the
// calling thread after the batches read before it.
void LoansAhead::read_batches() {
    try {
        LoanReader reader(*own_);
        for (;;) {
            Batch* batch = batches_.take_empty();
            if (!batch) return; // stopped
            batch->loans.resize(kLoansPerBatch);
            batch->count = 0;
            while (batch->count < kLoansPerBatch && reader.next(batch->loans[batch->count])) ++batch->count;
            const bool last = batch->count < kLoansPerBatch;
            batches_.hand_over(batch);
            if (last) break;
        }
        batches_.finish();
    } catch (...) {
        batches_.finish(std::current_exception());
    }
}

} // namespace trelm::payroll
