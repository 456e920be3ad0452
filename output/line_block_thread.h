// Work on the lines of a run done on a second thread while the first reads on: the reader
// hands over a block of lines, takes back the slots of a block worked on before, and reads the
// next lines into them while the blocks it handed over are worked on (base::BatchHandoff).
//
// Threads: hand_over and finish are called on one thread (the reader's); the work runs on a
// thread of this object's own, one block at a time, in the order the blocks were handed over.
#ifndef TRELM_OUTPUT_LINE_BLOCK_THREAD_H
#define TRELM_OUTPUT_LINE_BLOCK_THREAD_H

#include <cstddef>
#include <exception>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "base/batch_handoff.h"
#include "record/run_store.h"

namespace trelm::output {

class LineBlockThread {
  public:
    using Work = std::function<void(std::span<const payroll::PostedLine> lines)>;

    // Starts the thread that calls work with each block handed over.
    explicit LineBlockThread(Work work);
    // Waits until the blocks handed over are worked on, then ends the thread: a reader that
    // stops on an error of its own may leave without finish().
    ~LineBlockThread();
    LineBlockThread(const LineBlockThread&) = delete;
    LineBlockThread& operator=(const LineBlockThread&) = delete;

    // Passes the first `lines` lines of block to the work and gives block the slots of a block
    // worked on (empty at first), waiting for one when every block is in use. Rethrows what the
    // work threw on an earlier block, and hands over nothing more once it has thrown.
    void hand_over(std::vector<payroll::PostedLine>& block, std::size_t lines);
    // Waits until every block handed over is worked on; rethrows what the work threw.
    void finish();

  private:
    struct Block {
        std::vector<payroll::PostedLine> lines;
        std::size_t size = 0;
    };

    void work_on_blocks();
    // Ends the thread once it has taken every block handed over.
    void end();

    Work work_;
    base::BatchHandoff<Block> handoff_;
    std::exception_ptr error_; // what the work threw; set on its thread before it stops the reader
    bool ended_ = false;
    std::thread thread_; // last: started once the rest is made
};

} // namespace trelm::output

#endif // TRELM_OUTPUT_LINE_BLOCK_THREAD_H
