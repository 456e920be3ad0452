// Helpers of the payroll-run tests: throwaway database files, demo data, a fingerprint of a
// whole database (to show that a failed or killed run changed nothing), and the case file of
// a loan, for replaying it with `trelm call`, and a run observer that shows nothing.
//
// For tests only; one test thread at a time.
#ifndef TRELM_TESTING_RUN_TEST_SUPPORT_H
#define TRELM_TESTING_RUN_TEST_SUPPORT_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "call/case_file.h"
#include "payroll/period_run.h"
#include "testing/tool_runner.h"

namespace trelm::testing {

// The back ends that the payroll-run tests run on.
enum class Backend { sqlite, postgres };

// "sqlite" or "postgres", for the names of parameterised tests.
std::string backend_name(Backend backend);

// SQLite, and PostgreSQL when the build has its back end.
std::vector<Backend> test_backends();

// Whether the back end can be tested here; when not, why (PostgreSQL without TRELM_PG_URL).
bool backend_available(Backend backend, std::string& why);

// Whether the back end can be tested here; when not, skips the calling test or, under CI,
// fails it (skip_or_fail.h) and answers false: call from SetUp or a test body and return.
bool require_backend(Backend backend);

// A test on the back end its parameter names: skipped where that back end cannot be had
// here, failed under CI (require_backend).
class OnBackend : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override { require_backend(GetParam()); }
    bool on_server() const { return GetParam() == Backend::postgres; }
};

class PgScratchSchema;

// A throwaway payroll database. On SQLite: a file path in the temporary directory, unique to
// the process and name; the file and its journal are removed when the object goes. On
// PostgreSQL: a scratch schema on the test server (REQUIRES backend_available), dropped when
// the object goes. path() is what open_database and --db take.
class TempDb {
  public:
    explicit TempDb(const std::string& name, Backend backend = Backend::sqlite);
    ~TempDb();
    TempDb(const TempDb&) = delete;
    TempDb& operator=(const TempDb&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::unique_ptr<PgScratchSchema> schema_;
};

// Creates the schema and the demo data (import/demo_data.h) with loans loans and index_years
// years of monthly index rows at path.
void make_demo_db(const std::string& path, std::int64_t loans, int index_years = 20);

// The rows of every table, in the order of all their columns, reduced to their counts and a 64-bit hash of
// their values: equal for two databases that hold the same data.
std::string fingerprint(const std::string& path);

// Every row of MNDC, in origin and date order.
std::vector<call::CaseMndcRow> index_rows(db::Connection& connection);

// The case file (case-format JSON) of c, with rows as its MNDC.
std::string case_json(const call::Case& c, const std::vector<call::CaseMndcRow>& rows);

// Runs SQL on the database at path (to damage it, or to change a value).
void exec_sql(const std::string& path, const std::string& sql);

// A run observer that shows nothing, and asks the run to stop once stop_after loans are done
// (never, by default).
class QuietObserver final : public payroll::RunObserver {
  public:
    std::int64_t stop_after = -1;
    std::int64_t done = 0;
    void progress(std::int64_t loans, std::int64_t) override { done = loans; }
    void prompt(std::string_view, std::string_view) override {}
    bool stop_requested() override { return stop_after >= 0 && done >= stop_after; }
};

} // namespace trelm::testing

#endif // TRELM_TESTING_RUN_TEST_SUPPORT_H
