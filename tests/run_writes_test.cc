// The run's writes on a thread of their own beside the calls: the database ends byte for byte
// as when every write is made after its loan's call, and a write that fails there rolls the
// whole run back. SQLite only: a server connection has no second reader of the run's
// snapshot, so its writes are always made after each call.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/error.h"
#include "payroll/period_run.h"
#include "store/open_database.h"
#include "testing/db_dump.h"
#include "testing/run_test_support.h"

namespace trelm::payroll {
namespace {

using testing::QuietObserver;
using testing::TempDb;

RunOptions run_options(const std::string& period, const std::string& codes, WritesPlace place) {
    RunOptions options;
    options.period = parse_period(period);
    options.codes = codes;
    options.writes = place;
    return options;
}

RunSummary run(const std::string& path, const call::Module& module, const RunOptions& options) {
    auto connection = store::open_database(path, db::OpenMode::read_write);
    QuietObserver observer;
    return run_period(*connection, module, options, observer);
}

TEST(RunWrites, BesideTheCallsTheDatabaseEndsAsWithEveryWriteAfterItsCall) {
    const call::Module module(testing::module_path());
    TempDb after("writes_after"), beside("writes_beside");
    // Enough loans for many blocks of writes; the first run changes every loan row's VLR_K,
    // the rerun leaves most rows as they are, process type P and another period add prompts
    // and loans without lines.
    testing::make_demo_db(after.path(), 3000, 3);
    std::filesystem::copy_file(after.path(), beside.path(), std::filesystem::copy_options::overwrite_existing);
    for (const auto& [period, codes] : {std::pair{"2024-06", ""}, {"2024-06", ""}, {"2024-07", "P"}}) {
        const RunSummary a = run(after.path(), module, run_options(period, codes, WritesPlace::after_each_call));
        const RunSummary b = run(beside.path(), module, run_options(period, codes, WritesPlace::beside_the_calls));
        EXPECT_EQ(a.entries, b.entries) << period << " " << codes;
        EXPECT_EQ(a.loans, b.loans) << period << " " << codes;
    }
    EXPECT_EQ(testing::dump_database(beside.path(), {"STARTED", "FINISHED"}),
              testing::dump_database(after.path(), {"STARTED", "FINISHED"}));
}

TEST(RunWrites, AWriteThatFailsBesideTheCallsRollsTheWholeRunBack) {
    const call::Module module(testing::module_path());
    TempDb db("writes_full");
    testing::make_demo_db(db.path(), 3000, 3);
    const std::string before = testing::fingerprint(db.path());
    {
        auto connection = store::open_database(db.path(), db::OpenMode::read_write);
        // Room for the run's first rows, not for its lines: the disk fills under the writer.
        const std::string pages = testing::query_text(db.path(), "PRAGMA page_count");
        connection->exec("PRAGMA max_page_count = " + std::to_string(std::stoll(pages) + 40));
        QuietObserver observer;
        try {
            run_period(*connection, module, run_options("2024-06", "", WritesPlace::beside_the_calls), observer);
            ADD_FAILURE() << "the run landed on a full disk";
        } catch (const base::Error& error) {
            EXPECT_NE(std::string(error.what()).find("full"), std::string::npos) << error.what();
        }
        EXPECT_GT(observer.done, 0) << "the disk should fill in the middle of the run";
        EXPECT_LT(observer.done, 3000);
    }
    EXPECT_EQ(testing::fingerprint(db.path()), before);
    EXPECT_EQ(run(db.path(), module, run_options("2024-06", "", WritesPlace::beside_the_calls)).run_id, 1);
}

} // namespace
} // namespace trelm::payroll
