#include "payroll/loans_ahead.h"

#include <utility>

namespace trelm::payroll {
namespace {

// Loans a batch holds: as many as the reader fetches at once.
constexpr std::size_t kLoansPerBatch = 1000;

} // namespace

LoansAhead::LoansAhead(db::Connection& here, std::unique_ptr<db::Connection> own) : own_(std::move(own)) {
    if (!own_) {
        here_.emplace(here);
        return;
    }
    ready_.resize(kLoansPerBatch);
    handed_.resize(kLoansPerBatch);
    reader_ = std::thread([this] { read_batches(); });
}

LoansAhead::~LoansAhead() {
    if (!reader_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

bool LoansAhead::next(LoanRow& loan) {
    if (here_) return here_->next(loan);
    if (position_ == ready_count_) {
        if (ended_ || !take_batch()) return false;
    }
    std::swap(loan, ready_[position_++]);
    return true;
}

// The next batch from the reading thread, once it is read; false when it holds no loan.
bool LoansAhead::take_batch() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return batch_waiting_ || failure_; });
    if (!batch_waiting_) std::rethrow_exception(failure_);
    std::swap(ready_, handed_);
    ready_count_ = handed_count_;
    ended_ = handed_last_;
    batch_waiting_ = false;
    lock.unlock();
    changed_.notify_all();
    position_ = 0;
    return ready_count_ > 0;
}

// The reading thread: a batch at a time, each handed over once the one before was taken.
void LoansAhead::read_batches() {
    try {
        LoanReader reader(*own_);
        std::vector<LoanRow> batch(kLoansPerBatch);
        for (;;) {
            std::size_t count = 0;
            while (count < batch.size() && reader.next(batch[count])) ++count;
            const bool last = count < batch.size();
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !batch_waiting_ || stopping_; });
            if (stopping_) return;
            std::swap(batch, handed_);
            handed_count_ = count;
            handed_last_ = last;
            batch_waiting_ = true;
            lock.unlock();
            changed_.notify_all();
            if (last) return;
        }
    } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        changed_.notify_all();
    }
}

} // namespace trelm::payroll
