// Payroll runs on PostgreSQL (TRELM_PG_URL): the same results as on SQLite for every kind of
// run, runs of one period one after the other even when started together, and a run whose
// connection is killed halfway leaves the database as it was.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "base/error.h"
#include "import/demo_data.h"
#include "output/line_export.h"
#include "payroll/period_run.h"
#include "testing/pg_test_server.h"
#include "testing/run_test_support.h"
#include "record/run_store.h"
#include "db/schema.h"
#include "testing/tool_runner.h"
#include "call/module_loader.h"
#include "store/open_database.h"

namespace trelm::db {
namespace {

namespace fs = std::filesystem;

const payroll::Period kPeriod{2024, 6};

// Counts the loans done; runs an action once, when a given number of loans is done.
class CountingObserver final : public payroll::RunObserver {
  public:
    std::int64_t act_at = -1;
    std::function<void()> action;
    void progress(std::int64_t done, std::int64_t) override {
        if (done == act_at && action) action();
    }
    void prompt(std::string_view, std::string_view) override {}
    bool stop_requested() override { return false; }
};

void make_demo(Connection& connection, std::int64_t loans) {
    create_schema(connection);
    payroll::DemoOptions options;
    options.loans = loans;
    options.period = kPeriod;
    payroll::fill_demo_data(connection, options);
}

// A value exactly as stored: doubles bit for bit.
std::string shown(const Value& value) {
    char text[64];
    switch (value.index()) {
    case 0: return "NULL";
    case 1: return std::to_string(std::get<std::int64_t>(value));
    case 2: std::snprintf(text, sizeof text, "%a", std::get<double>(value)); return text;
    default: return "'" + std::get<std::string>(value) + "'";
    }
}

// Every row of every payroll table but skip, in the order of all its columns.
std::string contents(Connection& connection, const std::string& skip = "") {
    std::string out;
    for (const TableDef& table : payroll_tables()) {
        if (table.name == skip) continue;
        std::string columns;
        for (const ColumnDef& column : table.columns) columns += (columns.empty() ? "" : ", ") + column.name;
        auto statement = connection.prepare("SELECT " + columns + " FROM " + table.name + " ORDER BY " + columns);
        out += table.name + ":\n";
        while (statement->step()) {
            for (int i = 0; i < statement->column_count(); ++i) out += shown(statement->column(i)) + " ";
            out += "\n";
        }
    }
    return out;
}

std::int64_t count_rows_of(Connection& connection, const std::string& table) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM " + table);
    statement->step();
    return std::get<std::int64_t>(statement->column(0));
}

std::string exported(Connection& connection, std::int64_t run) {
    std::stringstream out;
    output::export_lines(connection, run, output::ExportFormat::csv, out);
    return out.str();
}

// A payroll database file of SQLite's, removed afterwards.
class SqliteFile {
  public:
    SqliteFile() : path_((fs::temp_directory_path() / ("trelm_pg_run_" + std::to_string(getpid()) + ".db")).string()) {
        fs::remove(path_);
    }
    ~SqliteFile() {
        std::error_code ignored;
        fs::remove(path_, ignored);
        for (const char* beside : {"-journal", "-wal", "-shm"}) fs::remove(path_ + beside, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class PgRunTest : public testing::PgTest {
  protected:
    PgRunTest() : module_(testing::module_path()) {}
    call::Module module_;
};

TEST_F(PgRunTest, EveryKindOfRunGivesWhatItGivesOnSqlite) {
    auto server = connect();
    SqliteFile file;
    auto local = store::open_database(file.path(), OpenMode::create);
    make_demo(*server, 300);
    make_demo(*local, 300);
    ASSERT_EQ(contents(*server), contents(*local)) << "the demo data differ before any run";

    // Each process type and rate source, one after the other on the same data.
    for (const char* codes : {"", "P", " F", "pf"}) {
        SCOPED_TRACE(std::string("codes \"") + codes + "\"");
        CountingObserver observer;
        const payroll::RunSummary on_server = payroll::run_period(*server, module_, payroll::RunOptions{kPeriod, codes, ""}, observer);
        const payroll::RunSummary on_file = payroll::run_period(*local, module_, payroll::RunOptions{kPeriod, codes, ""}, observer);
        EXPECT_EQ(on_server.run_id, on_file.run_id);
        EXPECT_EQ(on_server.loans, 300);
        EXPECT_EQ(on_server.entries, on_file.entries);
        EXPECT_EQ(exported(*server, on_server.run_id), exported(*local, on_file.run_id));
    }
    // Loan rows, posted lines and prompts alike; the runs differ only in their times.
    EXPECT_EQ(contents(*server, "RUNS"), contents(*local, "RUNS"));
}

TEST_F(PgRunTest, TwoRunsOfOnePeriodStartedTogetherRunOneAfterTheOther) {
    make_demo(*connect(), 1500);
    auto first = connect();
    auto second = connect();
    std::promise<void> first_started;
    CountingObserver first_observer;
    first_observer.act_at = 1;
    first_observer.action = [&] { first_started.set_value(); };

    auto first_run = std::async(std::launch::async, [&] {
        return payroll::run_period(*first, module_, payroll::RunOptions{kPeriod, "", ""}, first_observer);
    });
    first_started.get_future().wait();
    // The first run is settling its loans: the second starts now and must wait for it.
    CountingObserver second_observer;
    const payroll::RunSummary later = payroll::run_period(*second, module_, payroll::RunOptions{kPeriod, "", ""}, second_observer);
    const payroll::RunSummary earlier = first_run.get();

    EXPECT_EQ(earlier.run_id, 1);
    EXPECT_EQ(later.run_id, 2);
    EXPECT_GE(later.started, earlier.finished);
    auto db = connect();
    const auto runs = payroll::list_runs(*db);
    ASSERT_EQ(runs.size(), 2u);
    for (const payroll::RunRecord& run : runs) {
        EXPECT_EQ(run.status, payroll::RunStatus::complete);
        EXPECT_EQ(run.loans, 1500);
        std::int64_t lines = 0;
        payroll::for_each_line(*db, run.id, [&](const payroll::PostedLine&) { ++lines; });
        EXPECT_EQ(lines, run.entries) << "run " << run.id;
    }
    EXPECT_EQ(payroll::run_in_force(*db, kPeriod), later.run_id);
}

TEST_F(PgRunTest, AConnectionKilledHalfwayLeavesTheDatabaseAsItWas) {
    make_demo(*connect(), 1500);
    auto observer_db = connect();
    const std::string before = contents(*observer_db);

    auto victim = connect();
    auto pid = victim->prepare("SELECT pg_backend_pid()");
    ASSERT_TRUE(pid->step());
    const Value backend = pid->column(0);
    pid.reset();

    CountingObserver observer;
    observer.act_at = 700;
    observer.action = [&] {
        auto kill = observer_db->prepare("SELECT pg_terminate_backend(?)");
        kill->bind(1, backend);
        ASSERT_TRUE(kill->step());
        EXPECT_EQ(kill->column(0), Value(std::int64_t{1}));
    };
    std::string message;
    try {
        payroll::run_period(*victim, module_, payroll::RunOptions{kPeriod, "", ""}, observer);
    } catch (const base::Error& error) {
        message = error.what();
    }
    EXPECT_NE(message.find("connection to the database server was lost"), std::string::npos) << message;
    EXPECT_EQ(contents(*observer_db), before);
    EXPECT_TRUE(payroll::list_runs(*observer_db).empty());
}

TEST_F(PgRunTest, TheDemoReplacesOnlyAnEarlierDemoOnTheServer) {
    const std::string target = scratch().target();
    for (int time = 1; time <= 2; ++time) {
        const auto demo = trelm::testing::run_trelm({"demo", "--db", target, "--loans", "50", "--json"});
        ASSERT_EQ(demo.status, 0) << "demo number " << time << ": " << demo.err;
    }
    auto db = connect();
    EXPECT_EQ(payroll::list_runs(*db).size(), 1u); // the second demo replaced the first one's data
    EXPECT_EQ(count_rows_of(*db, "MSP"), 50);

    // A payroll database that the demo did not make stays as it is.
    db->exec("DELETE FROM SETTINGS WHERE NAME = '" + std::string(payroll::kDemoMarker) + "'");
    const std::string before = contents(*db);
    const auto refused = trelm::testing::run_trelm({"demo", "--db", target, "--loans", "50"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("not a demo database"), std::string::npos) << refused.err;
    EXPECT_EQ(contents(*db), before);
}

} // namespace
} // namespace trelm::db
