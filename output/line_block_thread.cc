#include "output/line_block_thread.h"

#include <utility>

namespace trelm::output {

// Two blocks: one worked on while the reader fills the other; a third is the reader's own.
constexpr std::size_t kBlocksHandedOver = 2;

LineBlockThread::LineBlockThread(Work work) : work_(std::move(work)), handoff_(kBlocksHandedOver), thread_([this] { work_on_blocks(); }) {}

LineBlockThread::~LineBlockThread() { end(); }

void LineBlockThread::hand_over(std::vector<payroll::PostedLine>& block, std::size_t lines) {
    Block* slots = handoff_.take_empty();
    // The work stopped the reader: its error was set before it did (the handoff's lock orders them).
    if (slots == nullptr) std::rethrow_exception(error_);
    slots->lines.swap(block);
    slots->size = lines;
    handoff_.hand_over(slots);
}

void LineBlockThread::finish() {
    end();
    if (error_) std::rethrow_exception(error_);
}

void LineBlockThread::end() {
    if (ended_) return;
    ended_ = true;
    handoff_.finish();
    thread_.join();
}

void LineBlockThread::work_on_blocks() {
    while (Block* block = handoff_.take_full()) {
        if (!error_) {
            try {
                work_(std::span<const payroll::PostedLine>(block->lines.data(), block->size));
            } catch (...) {
                error_ = std::current_exception();
                handoff_.stop();
            }
        }
        handoff_.give_back(block);
    }
}

} // namespace trelm::output
