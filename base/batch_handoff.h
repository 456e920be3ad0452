// A bounded handoff of batches from one producing thread to one consuming thread, each batch
// reused once the consumer is done with it. The producer fills a batch it takes (take_empty),
// hands it over (hand_over), and ends with finish, given the exception that stopped it if one
// did; the consumer takes the batches in the order handed over (take_full) and gives each back
// (give_back). Only the batches made at the start exist, so memory stays flat however much
// passes. The consumer may stop the producer (stop): a producer waiting for an empty batch is
// then told to quit.
//
// Threads: one producer and one consumer, each on a thread of its own; every call locks.
#ifndef TRELM_BASE_BATCH_HANDOFF_H
#define TRELM_BASE_BATCH_HANDOFF_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace trelm::base {

template <typename Batch> class BatchHandoff {
  public:
    // batches: how many exist, at least one.
    explicit BatchHandoff(std::size_t batches) : pool_(batches < 1 ? 1 : batches) {
        for (Batch& batch : pool_) empty_.push_back(&batch);
    }
    BatchHandoff(const BatchHandoff&) = delete;
    BatchHandoff& operator=(const BatchHandoff&) = delete;

    // Producer: a batch to fill, as the consumer gave it back (or as made); null once the
    // consumer stopped.
    Batch* take_empty() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopped_ || !empty_.empty(); });
        if (stopped_) return nullptr;
        Batch* batch = empty_.front();
        empty_.pop_front();
        return batch;
    }
    // Producer: batch, taken from take_empty and filled, goes to the consumer.
    void hand_over(Batch* batch) {
        std::lock_guard lock(mutex_);
        full_.push_back(batch);
        changed_.notify_all();
    }
    // Producer: nothing more comes; error, when set, is what stopped it, rethrown to the
    // consumer once it has taken every batch handed over before.
    void finish(std::exception_ptr error = nullptr) {
        std::lock_guard lock(mutex_);
        ended_ = true;
        error_ = std::move(error);
        changed_.notify_all();
    }

    // Consumer: the next batch handed over, waiting for it; null once the producer finished
    // and every batch was taken. Rethrows the producer's error in place of that end.
    Batch* take_full() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ended_ || !full_.empty(); });
        if (full_.empty()) {
            if (error_) std::rethrow_exception(error_);
            return nullptr;
        }
        Batch* batch = full_.front();
        full_.pop_front();
        return batch;
    }
    // Consumer: batch, from take_full, may be filled again.
    void give_back(Batch* batch) {
        std::lock_guard lock(mutex_);
        empty_.push_back(batch);
        changed_.notify_all();
    }
    // Consumer: takes no more; the producer's next take_empty returns null.
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Batch> pool_;
    std::deque<Batch*> empty_;
    std::deque<Batch*> full_;
    bool ended_ = false;
    bool stopped_ = false;
    std::exception_ptr error_;
};

} // namespace trelm::base

#endif // TRELM_BASE_BATCH_HANDOFF_H
