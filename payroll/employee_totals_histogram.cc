#include "payroll/employee_totals_histogram.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/nice_step.h"

namespace trelm::payroll {
namespace {

// The bins of a histogram of the deduction per employee: about kBins bins of one width of 1,
// 2 or 5 times a power of ten, from a multiple of it at or below the smallest value up to the
// value that kTailShare of the values exceed; those go to one open last bin, so that a few
// very large deductions leave the bars of the rest readable.
constexpr int kBins = 20;
constexpr double kTailShare = 0.01;

// The totals are written and read back this many at a time (512 KiB); fewer stay in memory.
constexpr std::size_t kChunk = std::size_t{64} * 1024;

[[noreturn]] void fail(const char* what, int error) {
    throw base::Error(base::ErrorKind::io, std::string("cannot ") + what + " the temporary file of the employees' totals" +
                                               (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
}

} // namespace

void EmployeeTotalsHistogram::add(double total) {
    if (count_ == 0 || total < lowest_) lowest_ = total;
    if (count_ == 0 || total > highest_) highest_ = total;
    ++count_;
    if (chunk_.capacity() < kChunk) chunk_.reserve(kChunk);
    chunk_.push_back(total);
    if (chunk_.size() == kChunk) write_chunk();
}

void EmployeeTotalsHistogram::write_chunk() {
    if (!file_) {
        errno = 0;
        file_.reset(std::tmpfile());
        if (!file_) fail("make", errno);
    }
    // At the end, also after a read back of the file.
    errno = 0;
    if (std::fseek(file_.get(), 0, SEEK_END) != 0) fail("write", errno);
    if (std::fwrite(chunk_.data(), sizeof(double), chunk_.size(), file_.get()) != chunk_.size()) fail("write", errno);
    chunk_.clear();
}

template <typename Each> void EmployeeTotalsHistogram::for_each_total(Each each) {
    if (!file_) {
        for (double total : chunk_) each(total);
        return;
    }
    if (!chunk_.empty()) write_chunk();
    errno = 0;
    if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0) fail("read back", errno);
    std::int64_t read = 0;
    chunk_.resize(kChunk);
    errno = 0;
    for (;;) {
        const std::size_t got = std::fread(chunk_.data(), sizeof(double), kChunk, file_.get());
        for (std::size_t i = 0; i < got; ++i) each(chunk_[i]);
        read += static_cast<std::int64_t>(got);
        if (got < kChunk) break;
    }
    const int error = errno;
    const bool failed = std::ferror(file_.get()) != 0;
    chunk_.clear();
    if (failed || read != count_) fail("read back", failed ? error : 0);
}

std::vector<ReportModel::Bin> EmployeeTotalsHistogram::bins() {
    std::vector<ReportModel::Bin> bins;
    if (count_ == 0) return bins;
    // The value at rank count - 1 - tail in ascending order: the least of the tail + 1 largest
    // totals, kept in a min-heap.
    const auto tail = static_cast<std::size_t>(static_cast<double>(count_) * kTailShare);
    std::vector<double> largest;
    largest.reserve(tail + 1);
    for_each_total([&](double total) {
        if (largest.size() <= tail) {
            largest.push_back(total);
            std::push_heap(largest.begin(), largest.end(), std::greater<>());
        } else if (total > largest.front()) {
            std::pop_heap(largest.begin(), largest.end(), std::greater<>());
            largest.back() = total;
            std::push_heap(largest.begin(), largest.end(), std::greater<>());
        }
    });
    const double top = largest.front();
    largest = {};

    const double step = base::nice_step(top - lowest_, kBins);
    const double start = std::floor(lowest_ / step) * step;
    // Bins up to the one that holds top; an open bin after them when totals lie beyond it.
    auto closed = static_cast<std::size_t>(std::floor((top - start) / step)) + 1;
    for (std::size_t i = 0; i < closed; ++i)
        bins.push_back(ReportModel::Bin{.low = start + step * static_cast<double>(i), .high = start + step * static_cast<double>(i + 1)});
    if (highest_ >= bins.back().high) bins.push_back(ReportModel::Bin{.low = bins.back().high, .high = highest_, .open = true});
    for_each_total([&](double total) {
        auto index = static_cast<std::size_t>(std::floor((total - start) / step));
        ++bins[std::min(index, bins.size() - 1)].employees;
    });
    return bins;
}

} // namespace trelm::payroll
