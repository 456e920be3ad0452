// The measured part of a floor program: its wall seconds and, under callgrind started with
// --collect-atstart=no (bench/instruction_bench.sh), the only instructions counted, so that a
// floor's setup (its copy of the loans, the reference it repeats) stays out of its count.
#ifndef TRELM_BENCH_MEASURED_SECTION_H
#define TRELM_BENCH_MEASURED_SECTION_H

#include <chrono>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TRELM_BENCH_TOGGLE_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define TRELM_BENCH_TOGGLE_COLLECT() ((void)0)
#endif

namespace trelm::bench {

class MeasuredSection {
  public:
    MeasuredSection() : start_(std::chrono::steady_clock::now()) { TRELM_BENCH_TOGGLE_COLLECT(); }
    MeasuredSection(const MeasuredSection&) = delete;
    MeasuredSection& operator=(const MeasuredSection&) = delete;
    ~MeasuredSection() { stop(); }

    // Ends the section (once); answers its wall seconds.
    double seconds() {
        stop();
        return seconds_;
    }

  private:
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        TRELM_BENCH_TOGGLE_COLLECT();
        seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    std::chrono::steady_clock::time_point start_;
    double seconds_ = 0;
    bool stopped_ = false;
};

} // namespace trelm::bench

#endif // TRELM_BENCH_MEASURED_SECTION_H
