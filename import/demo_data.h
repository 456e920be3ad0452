// The sample payroll database of `trelm demo`: loan types with fixed and index-linked rates,
// index origins with years of monthly rows, payroll periods, and loans of every kind the
// module handles, a few awkward ones among them (a count that ends at 0, a zero divisor, a
// negative balance, a loan type without a rate, an index that stops before the period, ...).
//
// The data are a function of the options alone (a fixed-seed generator), so two demos with
// the same options hold the same database.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_IMPORT_DEMO_DATA_H
#define TRELM_IMPORT_DEMO_DATA_H

#include <cstdint>
#include <functional>
#include <string>

#include "db/connection.h"
#include "record/period.h"

namespace trelm::payroll {

struct DemoOptions {
    std::int64_t loans = 10000;    // loans in MSP
    Period period{2024, 6};        // the period the sample is made for
    int index_years = 20;          // years of monthly index rows up to the period
    int index_linked_percent = 30; // share of loans of the index-linked types
    // Asked now and then while the sample is made: true stops it (RunInterrupted, rolled back).
    std::function<bool()> stop_requested{};
    // Told how many of the loans are made so far, every thousand loans and at the end.
    std::function<void(std::int64_t done, std::int64_t total)> progress{};
};

// The SETTINGS key that marks a database made by the demo (so the demo may replace it).
inline constexpr const char* kDemoMarker = "TRELM:DEMO";

// Fills a payroll database that holds no input rows yet, in one transaction. Throws base::Error,
// or payroll::RunInterrupted (period_run.h) when options.stop_requested asked it to stop;
// either way nothing of it is written.
void fill_demo_data(db::Connection& connection, const DemoOptions& options);

// Marks the database as one the demo made (the marker setting alone), so that the next demo
// may replace it: for a database left empty by a demo that was stopped. Throws base::Error.
void mark_demo_database(db::Connection& connection);

// Whether the database at path was made by the demo (holds the marker setting).
bool is_demo_database(const std::string& path);

} // namespace trelm::payroll

#endif // TRELM_IMPORT_DEMO_DATA_H
