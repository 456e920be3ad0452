#include "output/line_block_thread.h"

#include <utility>

namespace trelm::output {

LineBlockThread::LineBlockThread(Work work) : work_(std::move(work)), thread_([this] { work_on_blocks(); }) {}

LineBlockThread::~LineBlockThread() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void LineBlockThread::hand_over(std::vector<payroll::PostedLine>& block, std::size_t lines) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wait_for_block(lock);
        block_.swap(block);
        lines_ = lines;
        busy_ = true;
    }
    changed_.notify_all();
}

void LineBlockThread::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_for_block(lock);
}

void LineBlockThread::wait_for_block(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !busy_; });
    if (error_) std::rethrow_exception(error_);
}

void LineBlockThread::work_on_blocks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stop_; });
        if (!busy_) return;
        lock.unlock();
        std::exception_ptr error;
        try {
            work_(std::span<const payroll::PostedLine>(block_.data(), lines_));
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) error_ = error;
        busy_ = false;
        changed_.notify_all();
    }
}

} // namespace trelm::output
