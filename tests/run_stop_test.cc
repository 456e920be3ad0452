// `trelm run` stopped from outside: by SIGKILL, by SIGINT (Ctrl-C) and by SIGTERM. The real
// tool is started on a demo database and stopped; the database is never left in between a
// run and none: a run that says it was rolled back left it as before, one that finished left
// it as after, and a run started again afterwards lands exactly what a complete run lands.
//
// A table of the other commands that write (void, prune, both imports, a schema upgrade),
// each killed on each back end while it writes, leaves the database as it was.
//
// Two tables of stops: each signal on each back end while the run is writing (on PostgreSQL the
// server rolls back what a vanished client left open), and SIGINT and SIGKILL at many points of
// a run on SQLite, spread over the time a complete run takes on this build (measured first),
// from before the run's transaction begins to after it has committed, so that some stops land
// in the middle of the loans whatever the speed of the machine or the sanitizers.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/connection.h"
#include "db/schema_version.h"
#include "testing/db_dump.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"
#include "store/open_database.h"

extern char** environ;

namespace trelm::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kPeriod = "2024-06";

// Starts the tool with arguments, its standard output going nowhere and its standard error to
// err_path; answers its pid.
pid_t start_trelm(const std::vector<std::string>& arguments, const fs::path& err_path) {
    const std::string program = (bin_dir() / "trelm").string();
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    return pid;
}

// How a stopped run ended.
struct Ending {
    bool exited = false; // exited by itself (else ended by a signal)
    int code = 0;        // its exit status, or the signal that ended it
    std::string err;     // what it wrote on standard error

    // As a shell reports it: the exit status, or 128 + the signal.
    int status() const { return exited ? code : 128 + code; }
};

// Waits for the run to end.
Ending wait_for(pid_t pid, const fs::path& err_path) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    Ending e;
    e.exited = WIFEXITED(status);
    e.code = e.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    e.err = read_file(err_path);
    return e;
}

// ---- each signal while the run is writing, on each back end ----

// Loans enough for the run to take a few seconds, so that it is stopped well inside (a run on
// the server settles fewer loans a second).
std::int64_t loans_for(Backend backend) { return backend == Backend::postgres ? 20000 : 100000; }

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
bool writing(Backend backend, const std::string& path) {
    if (backend == Backend::sqlite) return sqlite_write_locked(path);
    auto connection = store::open_database(path, db::OpenMode::read_only);
    auto statement = connection->prepare(
        "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND granted "
        "AND classid = hashtext(current_schema())::oid AND objid = 0 AND objsubid = 2");
    statement->step();
    return std::get<std::int64_t>(statement->column(0)) > 0;
}

// Waits until the command has begun writing and then for settle; answers false if it ended
// first.
bool wait_until_writing(pid_t pid, Backend backend, const std::string& path,
                        std::chrono::milliseconds settle = std::chrono::milliseconds(300)) {
    for (int i = 0; i < 3000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        if (writing(backend, path)) {
            std::this_thread::sleep_for(settle);
            return waitpid(pid, &status, WNOHANG) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class StoppedRun : public ::testing::TestWithParam<std::tuple<int, Backend>> {
  protected:
    void SetUp() override {
        require_backend(std::get<1>(GetParam()));
    }
};

TEST_P(StoppedRun, LeavesTheDatabaseAsItWas) {
    const auto [signal_number, backend] = GetParam();
    TempDb db("killed_run", backend);
    TempDb err("killed_run_err");
    make_demo_db(db.path(), loans_for(backend));
    const std::string before = fingerprint(db.path());

    pid_t pid = start_trelm({"run", "--db", db.path(), "--period", kPeriod}, err.path());
    ASSERT_TRUE(wait_until_writing(pid, backend, db.path())) << "the run ended before it could be stopped";
    kill(pid, signal_number);
    const Ending e = wait_for(pid, err.path());

    if (signal_number == SIGKILL) {
        EXPECT_EQ(e.status(), 128 + SIGKILL);
    } else {
        // Ctrl-C and a polite kill: the tool rolls back itself and says so.
        EXPECT_EQ(e.status(), 130) << e.err;
        EXPECT_NE(e.err.find("interrupted; the run was rolled back"), std::string::npos) << e.err;
        EXPECT_FALSE(fs::exists(db.path() + "-journal"));
        // Its connection closed: nothing of the transaction is left beside the file.
        EXPECT_FALSE(fs::exists(db.path() + "-wal"));
    }
    EXPECT_EQ(fingerprint(db.path()), before);

    // The database is usable as before: the next run is the first one.
    auto runs = run_trelm({"runs", "--db", db.path(), "--json"});
    ASSERT_EQ(runs.status, 0) << runs.err;
    EXPECT_EQ(runs.out, "[]\n");
}

// Every other command that writes, killed while it writes: `runs void`, `runs prune`, both
// import modes and a schema upgrade, each on a demo database made ready for it.
struct WritingCommand {
    const char* name;
    // Makes the database at db ready, with file a scratch file; answers the command's arguments.
    std::function<std::vector<std::string>(const std::string& db, const fs::path& file, Backend backend)> prepare;
};

void run_period(const std::string& db) {
    const RunResult ran = run_trelm({"run", "--db", db, "--period", kPeriod, "--quiet"});
    ASSERT_EQ(ran.status, 0) << ran.err;
}

// A CSV of the demo's loans with other amounts and counts.
void write_loans_csv(const fs::path& file, std::int64_t loans) {
    std::ofstream out(file);
    out << "N_PRESTAMO,EMPLEADO,TIPO,MONTO_T,CANT_1\n";
    char loan[32];
    for (std::int64_t i = 1; i <= loans; ++i) {
        std::snprintf(loan, sizeof loan, "P-%07lld", static_cast<long long>(i));
        out << loan << ",E-1,LIBRANZA," << 1000 + i << ",12\n";
    }
}

const WritingCommand kWritingCommands[] = {
    {"runs_void",
     [](const std::string& db, const fs::path&, Backend) {
         run_period(db);
         return std::vector<std::string>{"runs", "void", "1", "--db", db, "--reason", "killed"};
     }},
    {"runs_prune",
     [](const std::string& db, const fs::path&, Backend) {
         // Two superseded runs to prune, so that it writes long enough to be killed.
         for (int i = 0; i < 3; ++i) run_period(db);
         return std::vector<std::string>{"runs", "prune", "--keep", "1", "--db", db};
     }},
    {"import_replace",
     [](const std::string& db, const fs::path& file, Backend backend) {
         write_loans_csv(file, loans_for(backend));
         return std::vector<std::string>{"import", "--db", db, "MSP", file.string(), "--replace"};
     }},
    {"import_upsert",
     [](const std::string& db, const fs::path& file, Backend backend) {
         write_loans_csv(file, loans_for(backend));
         return std::vector<std::string>{"import", "--db", db, "MSP", file.string(), "--upsert"};
     }},
    // A database of version 9, whose upgrade step fills a column for every VLR_K record.
    {"schema_upgrade",
     [](const std::string& db, const fs::path&, Backend backend) {
         run_period(db);
         exec_sql(db, "ALTER TABLE RUN_VLR_K DROP COLUMN VLR_K_AFTER");
         exec_sql(db, "ALTER TABLE RUN_VOIDS DROP COLUMN PRUNED");
         const std::string older = "9";
         exec_sql(db, backend == Backend::sqlite ? "PRAGMA user_version = " + older : "UPDATE TRELM_SCHEMA SET SCHEMA_VERSION = " + older);
         return std::vector<std::string>{"init", db};
     }},
};

// The command's name in gtest's messages.
void PrintTo(const WritingCommand& command, std::ostream* out) { *out << command.name; }

class KilledCommand : public ::testing::TestWithParam<std::tuple<WritingCommand, Backend>> {
  protected:
    void SetUp() override { require_backend(std::get<1>(GetParam())); }
};

TEST_P(KilledCommand, LeavesTheDatabaseAsItWas) {
    const auto [command, backend] = GetParam();
    TempDb db("killed_command", backend);
    TempDb err("killed_command_err");
    TempDb file("killed_command_file");
    make_demo_db(db.path(), loans_for(backend));
    const std::vector<std::string> args = command.prepare(db.path(), file.path(), backend);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string before = fingerprint(db.path());

    pid_t pid = start_trelm(args, err.path());
    ASSERT_TRUE(wait_until_writing(pid, backend, db.path(), std::chrono::milliseconds(20)))
        << command.name << " ended before it could be killed: " << read_file(err.path());
    kill(pid, SIGKILL);
    const Ending e = wait_for(pid, err.path());
    EXPECT_EQ(e.status(), 128 + SIGKILL) << e.err;
    EXPECT_EQ(fingerprint(db.path()), before);

    // Nothing is left half done: the command made again does its work whole.
    const RunResult again = run_trelm(args);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(fingerprint(db.path()), before);
}

std::string command_name(const ::testing::TestParamInfo<std::tuple<WritingCommand, Backend>>& param) {
    return std::string(std::get<0>(param.param).name) + "_" + backend_name(std::get<1>(param.param));
}

INSTANTIATE_TEST_SUITE_P(Commands, KilledCommand,
                         ::testing::Combine(::testing::ValuesIn(kWritingCommands), ::testing::ValuesIn(test_backends())), command_name);

// The demo stopped by Ctrl-C or a polite kill while it makes its sample (nothing can clean up
// after SIGKILL).
class StoppedDemo : public StoppedRun {};

TEST_P(StoppedDemo, WhileItMakesItsSampleLeavesNoPartialDatabase) {
    const auto [signal_number, backend] = GetParam();
    TempDb db("stopped_demo", backend);
    TempDb err("stopped_demo_err");
    // Enough loans that making them takes many seconds.
    pid_t pid = start_trelm({"demo", "--loans", "5000000", "--db", db.path()}, err.path());
    ASSERT_TRUE(wait_until_writing(pid, backend, db.path())) << "the demo ended before it could be stopped";
    kill(pid, signal_number);
    const Ending e = wait_for(pid, err.path());
    EXPECT_EQ(e.status(), 130) << e.err;
    EXPECT_NE(e.err.find("trelm demo: interrupted while the sample was made; nothing of it was written"), std::string::npos) << e.err;
    if (backend == Backend::sqlite) {
        EXPECT_FALSE(fs::exists(db.path())) << e.err;
        EXPECT_FALSE(fs::exists(db.path() + "-journal"));
        EXPECT_FALSE(fs::exists(db.path() + "-wal"));
    } else {
        EXPECT_NE(e.err.find("are left empty"), std::string::npos) << e.err;
    }
    // The next demo makes its sample there as if nothing had been.
    auto again = run_trelm({"demo", "--loans", "30", "--db", db.path(), "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
}

std::string signal_name(int signal_number) {
    switch (signal_number) {
    case SIGKILL: return "SIGKILL";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    }
    return "signal" + std::to_string(signal_number);
}

std::string stop_name(const ::testing::TestParamInfo<std::tuple<int, Backend>>& param) {
    return signal_name(std::get<0>(param.param)) + "_" + backend_name(std::get<1>(param.param));
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedRun,
                         ::testing::Combine(::testing::Values(SIGKILL, SIGINT, SIGTERM), ::testing::ValuesIn(test_backends())),
                         stop_name);
INSTANTIATE_TEST_SUITE_P(Signals, StoppedDemo,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM), ::testing::ValuesIn(test_backends())), stop_name);

// ---- SIGINT and SIGKILL at many points of a run ----

// Loans enough for a run to take most of a second in a normal build.
constexpr int kLoans = 8000;
// The clock times of a run, which differ between two runs that land the same data.
const std::set<std::string> kRunTimes = {"STARTED", "FINISHED"};

class RunInterrupts : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string stem = "run_interrupts_" + std::to_string(getpid());
        const fs::path dir = ::testing::TempDir();
        pristine_ = dir / (stem + "_pristine.db");
        reference_ = dir / (stem + "_reference.db");
        work_ = dir / (stem + "_work.db");
        err_ = dir / (stem + "_err.txt");
        remove_all();
        const RunResult demo = run_trelm({"demo", "--loans", std::to_string(kLoans), "--db", pristine_.string()});
        ASSERT_EQ(demo.status, 0) << demo.err;
    }
    void TearDown() override { remove_all(); }

    void remove_all() {
        for (const fs::path& p : {pristine_, reference_, work_, err_}) {
            fs::remove(p);
            for (const char* beside : {"-journal", "-wal", "-shm"}) fs::remove(p.string() + beside);
        }
    }

    // Starts `trelm run` on db, waits for delay, sends signal_number (unless it has ended
    // already) and waits for it to end.
    Ending run_and_stop(const fs::path& db, std::chrono::microseconds delay, int signal_number) {
        const pid_t pid = start_trelm({"run", "--db", db.string(), "--period", kPeriod}, err_);
        std::this_thread::sleep_for(delay);
        kill(pid, signal_number); // harmless when it has ended: it is a zombie until waited for
        return wait_for(pid, err_);
    }

    fs::path pristine_;  // the demo's database, which has had one run
    fs::path reference_; // the same after one complete run more (and, later, two)
    fs::path work_;      // the database of the run being stopped
    fs::path err_;
};
TEST_F(RunInterrupts, TheDatabaseIsAsBeforeOrAsAfterACompleteRunNeverInBetween) {
    const std::string before = dump_database(pristine_, kRunTimes);
    fs::copy_file(pristine_, reference_);
    const auto started = Clock::now();
    const RunResult complete = run_trelm({"run", "--db", reference_.string(), "--period", kPeriod});
    auto full_run = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    ASSERT_EQ(complete.status, 0) << complete.err;
    // The stops land at fractions of a complete run's length. The first run is the slowest
    // (cold caches), and on a busy machine one run can take twice as long as the next, which
    // would put every stop after the end: the length is the shortest of three runs.
    for (int i = 0; i < 2; ++i) {
        fs::copy_file(pristine_, work_, fs::copy_options::overwrite_existing);
        const auto again_started = Clock::now();
        ASSERT_EQ(run_trelm({"run", "--db", work_.string(), "--period", kPeriod}).status, 0);
        full_run = std::min(full_run, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - again_started));
    }
    const std::string after = dump_database(reference_, kRunTimes);
    ASSERT_NE(after, before);
    std::optional<std::string> after_two; // after two complete runs, made when first needed

    // From at once (before the transaction begins) to past the end of a complete run.
    const double fractions[] = {0.0, 0.1, 0.3, 0.5, 0.7, 0.9, 1.0, 1.2};
    int killed_midway = 0;
    int interrupted_midway = 0;
    // Stops a run on a fresh copy after fraction of a complete run's length, checks what it
    // left, and checks that the next run lands exactly what a complete run lands.
    const auto stop_at = [&](int signal_number, double fraction) {
        const auto delay = std::chrono::microseconds(static_cast<long long>(full_run.count() * fraction));
        SCOPED_TRACE(std::string(signal_number == SIGINT ? "SIGINT" : "SIGKILL") + " after " +
                     std::to_string(delay.count() / 1000) + " ms of a " + std::to_string(full_run.count() / 1000) +
                     " ms run");
        fs::copy_file(pristine_, work_, fs::copy_options::overwrite_existing);
        const Ending e = run_and_stop(work_, delay, signal_number);
        const bool interrupted_inside = e.exited && e.code == 130;
        const std::string now = dump_database(work_, kRunTimes);
        const bool as_before = now == before;
        // A run killed while it ran, that left the database as before: killed inside its
        // transaction (its uncommitted pages in SQLite's log are never read).
        const bool killed_inside = !e.exited && as_before && fraction > 0.0 && fraction < 1.0;
        EXPECT_TRUE(as_before || now == after) << "the database is neither as before nor as after the run\nstderr:\n"
                                               << e.err;
        if (e.exited && e.code == 0) {
            EXPECT_EQ(now, after) << "the run finished, but did not land";
        } else if (e.exited) {
            // The tool stopped itself: it must say so, and only after rolling back.
            EXPECT_EQ(e.code, 130) << e.err;
            EXPECT_NE(e.err.find("rolled back"), std::string::npos) << e.err;
            EXPECT_TRUE(as_before) << "the run says it was rolled back, but it landed\nstderr:\n" << e.err;
        } else {
            EXPECT_EQ(e.code, signal_number);
        }
        std::cout << (signal_number == SIGINT ? "SIGINT" : "SIGKILL") << " at " << fraction << ": "
                  << (e.exited ? "exit " : "signal ") << e.code << (killed_inside ? ", killed inside the transaction" : "")
                  << ", database " << (as_before ? "as before" : now == after ? "as after" : "IN BETWEEN") << "\n";
        if (killed_inside) ++killed_midway;
        if (interrupted_inside) ++interrupted_midway;

        // Nothing is left half done: the next run lands exactly what a complete run lands.
        const RunResult again = run_trelm({"run", "--db", work_.string(), "--period", kPeriod});
        ASSERT_EQ(again.status, 0) << again.err;
        if (as_before) {
            EXPECT_EQ(dump_database(work_, kRunTimes), after);
        } else {
            if (!after_two) {
                ASSERT_EQ(run_trelm({"run", "--db", reference_.string(), "--period", kPeriod}).status, 0);
                after_two = dump_database(reference_, kRunTimes);
            }
            EXPECT_EQ(dump_database(work_, kRunTimes), *after_two);
        }
    };
    for (const int signal_number : {SIGINT, SIGKILL})
        for (const double fraction : fractions) stop_at(signal_number, fraction);
    // Timing decides where each stop lands, and a busy machine can make a run much slower or
    // faster than the three it was measured by: stops in the middle are tried again, a few
    // times, until some of each kind have stopped a run midway.
    const double again_at[] = {0.2, 0.4, 0.6, 0.15, 0.3, 0.5};
    for (const double fraction : again_at)
        if (killed_midway < 2) stop_at(SIGKILL, fraction);
    for (const double fraction : again_at)
        if (interrupted_midway < 2) stop_at(SIGINT, fraction);
    EXPECT_GE(killed_midway, 2);
    EXPECT_GE(interrupted_midway, 2);
}

} // namespace
} // namespace trelm::testing
