// A run that is killed or interrupted in the middle leaves the database exactly as it was
// before the run: the real tool is started on a large demo database and stopped from outside,
// on each back end (on PostgreSQL the server rolls back what a vanished client left open).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <tuple>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "testing/run_test_support.h"
#include "testing/tool_runner.h"

extern char** environ;

namespace trelm::db {
namespace {

using testing::TempDb;

// Loans enough for the run to take a few seconds, so that it is stopped well inside (a run on
// the server settles fewer loans a second).
std::int64_t loans_for(testing::Backend backend) { return backend == testing::Backend::postgres ? 20000 : 100000; }

// Starts `trelm run` on path with its output going to err_path; answers its pid.
pid_t start_run(const std::string& path, const std::string& err_path) {
    const std::string program = (trelm::testing::bin_dir() / "trelm").string();
    std::vector<std::string> args = {program, "run", "--db", path, "--period", "2024-06"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

// Whether SQLite's write lock on the file is held: a transaction that would take it at once
// cannot. When it can, it lets go at once.
bool sqlite_write_locked(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return false;
    }
    const bool locked = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
    return locked;
}

// Whether a run has begun writing: a connection holds the database's write lock.
bool writing(testing::Backend backend, const std::string& path) {
    if (backend == testing::Backend::sqlite) return sqlite_write_locked(path);
    auto connection = open_database(path, OpenMode::read_only);
    auto statement = connection->prepare(
        "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND granted "
        "AND classid = hashtext(current_schema())::oid AND objid = 0 AND objsubid = 2");
    statement->step();
    return std::get<std::int64_t>(statement->column(0)) > 0;
}

// Waits until the run has begun writing and a little longer; answers false if the run ended
// first.
bool wait_until_writing(pid_t pid, testing::Backend backend, const std::string& path) {
    for (int i = 0; i < 3000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        if (writing(backend, path)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return waitpid(pid, &status, WNOHANG) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class StoppedRun : public ::testing::TestWithParam<std::tuple<int, testing::Backend>> {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing::backend_available(std::get<1>(GetParam()), why)) {
            if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << why;
            GTEST_SKIP() << why;
        }
    }
};

TEST_P(StoppedRun, LeavesTheDatabaseAsItWas) {
    const auto [signal_number, backend] = GetParam();
    TempDb db("killed_run", backend);
    TempDb err("killed_run_err");
    testing::make_demo_db(db.path(), loans_for(backend));
    const std::string before = testing::fingerprint(db.path());

    pid_t pid = start_run(db.path(), err.path());
    ASSERT_TRUE(wait_until_writing(pid, backend, db.path())) << "the run ended before it could be stopped";
    kill(pid, signal_number);
    int status = wait_for(pid);
    std::string stderr_text = trelm::testing::read_file(err.path());

    if (signal_number == SIGKILL) {
        EXPECT_EQ(status, 128 + SIGKILL);
    } else {
        // Ctrl-C and a polite kill: the tool rolls back itself and says so.
        EXPECT_EQ(status, 130) << stderr_text;
        EXPECT_NE(stderr_text.find("interrupted; the run was rolled back"), std::string::npos) << stderr_text;
        // Its connection closed: nothing of the transaction is left beside the file.
        EXPECT_FALSE(std::filesystem::exists(db.path() + "-journal"));
        EXPECT_FALSE(std::filesystem::exists(db.path() + "-wal"));
    }
    EXPECT_EQ(testing::fingerprint(db.path()), before);

    // The database is usable as before: the next run is the first one.
    auto runs = trelm::testing::run_trelm({"runs", "--db", db.path(), "--json"});
    ASSERT_EQ(runs.status, 0) << runs.err;
    EXPECT_EQ(runs.out, "[]\n");
}

std::string signal_name(int signal_number) {
    switch (signal_number) {
    case SIGKILL: return "SIGKILL";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    }
    return "signal" + std::to_string(signal_number);
}

std::string stop_name(const ::testing::TestParamInfo<std::tuple<int, testing::Backend>>& param) {
    return signal_name(std::get<0>(param.param)) + "_" + testing::backend_name(std::get<1>(param.param));
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun,
                         ::testing::Combine(::testing::Values(SIGKILL, SIGINT, SIGTERM), ::testing::ValuesIn(testing::test_backends())),
                         stop_name);

} // namespace
} // namespace trelm::db
