// The histogram of the deduction per employee that the period report shows, built from the
// employees' totals as they come in memory that does not grow with their number: the totals
// go to a temporary file a chunk at a time, and are read back twice, once for the value above
// which the largest of them go to one open last bin, once to count each into its bin.
//
// Threads: a plain object, used by one thread at a time.
#ifndef TRELM_PAYROLL_EMPLOYEE_TOTALS_HISTOGRAM_H
#define TRELM_PAYROLL_EMPLOYEE_TOTALS_HISTOGRAM_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "payroll/report_model.h"

namespace trelm::payroll {

class EmployeeTotalsHistogram {
  public:
    // REQUIRES: total finite. Throws base::Error (io) when the temporary file cannot be made
    // or written.
    void add(double total);
    std::int64_t count() const { return count_; }
    // The bins of every total added, each with the number of totals in it; none when no total
    // was added. Throws base::Error (io) when the temporary file cannot be read back.
    std::vector<ReportModel::Bin> bins();

  private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void write_chunk();
    // Calls each(total) for every total added, in the order added.
    template <typename Each> void for_each_total(Each each);

    std::unique_ptr<std::FILE, FileCloser> file_; // the totals of the chunks written, once there are any
    std::vector<double> chunk_;                   // the totals not written yet
    std::int64_t count_ = 0;
    double lowest_ = 0.0;
    double highest_ = 0.0;
};

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_EMPLOYEE_TOTALS_HISTOGRAM_H
