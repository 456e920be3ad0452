// Work on the lines of a run done on a second thread while the first reads on: the reader
// hands over a block of lines, takes back the slots of the block worked on before, and reads
// the next lines into them while the block it handed over is worked on.
//
// Threads: hand_over and finish are called on one thread (the reader's); the work runs on a
// thread of this object's own, one block at a time, in the order the blocks were handed over.
#ifndef TRELM_OUTPUT_LINE_BLOCK_THREAD_H
#define TRELM_OUTPUT_LINE_BLOCK_THREAD_H

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "record/run_store.h"

namespace trelm::output {

class LineBlockThread {
  public:
    using Work = std::function<void(std::span<const payroll::PostedLine> lines)>;

    // Starts the thread that calls work with each block handed over.
    explicit LineBlockThread(Work work);
    // Waits until the block handed over last is worked on, then ends the thread: a reader that
    // stops on an error of its own may leave without finish().
    ~LineBlockThread();
    LineBlockThread(const LineBlockThread&) = delete;
    LineBlockThread& operator=(const LineBlockThread&) = delete;

    // Waits until the block handed over before is worked on, then passes the first `lines`
    // lines of block to the work and gives block the slots of the block worked on. Rethrows
    // what the work threw on an earlier block, and hands over nothing more once it has thrown.
    void hand_over(std::vector<payroll::PostedLine>& block, std::size_t lines);
    // Waits until every block handed over is worked on; rethrows what the work threw.
    void finish();

  private:
    void work_on_blocks();
    // With the lock held: waits until no block is being worked on, and rethrows the work's error.
    void wait_for_block(std::unique_lock<std::mutex>& lock);

    Work work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<payroll::PostedLine> block_; // the block handed over (worked on while busy_)
    std::size_t lines_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
    std::thread thread_; // last: started once the rest is made
};

} // namespace trelm::output

#endif // TRELM_OUTPUT_LINE_BLOCK_THREAD_H
