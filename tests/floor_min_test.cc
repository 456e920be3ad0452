// The benchmark's floor-min (trelm_floor_run --mode min) is worth its ratio only while it does
// the run's database work and no less: on a copy of a demo database it must leave every table
// exactly as `trelm run` leaves it on another copy, the kept inputs of every loan, the loan
// rows it rewrites and the totals' remainders included, but for the run's clock times. Both
// ways the benchmark measures: a rerun of the period the demo ran, and a first run of the same
// loans before any run (every VLR_K put back as the demo's run recorded it, its record emptied).
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/db_dump.h"
#include "testing/tool_runner.h"

namespace trelm::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPeriod = "2024-06";

fs::path temp_path(const std::string& name) { return fs::path(::testing::TempDir()) / ("floor_min_" + std::to_string(getpid()) + "_" + name); }

// The database of the loans before their first run, from the demo's database after it.
void undo_first_run(const fs::path& db) {
    exec_sql(db, "UPDATE MSP SET VLR_K = R.VLR_K_BEFORE FROM RUN_VLR_K AS R WHERE R.RUN_ID = 1 AND R.N_PRESTAMO = MSP.N_PRESTAMO");
    // Every table of the runs' record emptied, RUNS last (the others refer to it).
    exec_sql(db, query_text(db, "SELECT group_concat('DELETE FROM ' || name, ';') FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                                "AND (name LIKE 'RUN%' OR name = 'TAB_N') ORDER BY name = 'RUNS')"));
}

TEST(FloorMin, LeavesTheDatabaseAsTheRunDoesOnARerunAndAFirstRun) {
    const fs::path demo = temp_path("demo.db"), first = temp_path("first.db");
    const fs::path by_run = temp_path("run.db"), by_floor = temp_path("floor.db");
    // Enough loans for several rows of kept inputs and loans of every kind the demo makes
    // (index-linked, without lines, with a VLR_K the run changes or leaves).
    const RunResult made = run_trelm({"demo", "--loans", "1500", "--db", demo.string(), "--period", kPeriod});
    ASSERT_EQ(made.status, 0) << made.err;
    fs::copy_file(demo, first, fs::copy_options::overwrite_existing);
    undo_first_run(first);

    struct Case {
        const char* name;
        fs::path start;
        std::vector<std::string> reference; // where floor-min takes the run's lines from
    };
    for (const Case& c : {Case{"rerun", demo, {}}, Case{"first run", first, {"--reference", demo.string()}}}) {
        SCOPED_TRACE(c.name);
        fs::copy_file(c.start, by_run, fs::copy_options::overwrite_existing);
        fs::copy_file(c.start, by_floor, fs::copy_options::overwrite_existing);
        const RunResult run = run_trelm({"run", "--db", by_run.string(), "--period", kPeriod});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> args = {"--db", by_floor.string(), "--period", kPeriod, "--mode", "min"};
        args.insert(args.end(), c.reference.begin(), c.reference.end());
        const RunResult floor = run_program(bin_dir() / "trelm_floor_run", args);
        ASSERT_EQ(floor.status, 0) << floor.err;
        EXPECT_EQ(dump_database(by_floor, {"STARTED", "FINISHED"}), dump_database(by_run, {"STARTED", "FINISHED"}));
    }
    for (const fs::path& path : {demo, first, by_run, by_floor}) fs::remove(path);
}

} // namespace
} // namespace trelm::testing
