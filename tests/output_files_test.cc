// The files a command writes, through the built tool on every back end: an output that is the
// database, one of its companion files, an input of the command or another of its outputs is
// refused before anything is written, however it is named (a relative path, a symbolic or
// hard link); output that cannot be written is said, naming what was lost, with its status.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "testing/run_test_support.h"
#include "testing/tool_runner.h"

namespace trelm {
namespace {

using testing::run_trelm;
using testing::run_trelm_to;

namespace fs = std::filesystem;

// Where a case applies: the database is a file only on SQLite.
enum class Where { sqlite, both };

// A scratch folder, the working directory while it lives, with the database o.db in it on
// SQLite (a scratch schema on PostgreSQL) after one run of 2024-06, and a copy of the module.
class OutputFiles : public ::testing::TestWithParam<testing::Backend> {
  protected:
    void SetUp() override {
        if (!testing::require_backend(GetParam())) return;
        std::string pattern = (fs::temp_directory_path() / "trelm-outputs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        before_ = fs::current_path();
        fs::current_path(dir_);
        if (on_server()) {
            server_db_ = std::make_unique<testing::TempDb>("output_files", GetParam());
            db_ = server_db_->path();
        } else {
            db_ = "o.db";
        }
        testing::make_demo_db(db_, 20);
        ASSERT_EQ(run_trelm({"run", "--db", db_, "--period", "2024-06", "--quiet"}).status, 0);
        fs::copy_file(testing::module_path(), "module.so");
        fs::create_symlink("module.so", "link.so");
    }
    void TearDown() override {
        if (dir_.empty()) return;
        fs::current_path(before_);
        server_db_.reset();
        fs::remove_all(dir_);
    }
    bool on_server() const { return GetParam() == testing::Backend::postgres; }

    // Every file of the folder with its content, and the database's fingerprint.
    std::string state() const {
        std::string all = testing::fingerprint(db_);
        for (const auto& entry : fs::directory_iterator(dir_))
            if (!fs::is_symlink(entry.path())) all += "\n" + entry.path().filename().string() + ":" + testing::read_file(entry.path());
        return all;
    }

    fs::path dir_;
    fs::path before_;
    std::unique_ptr<testing::TempDb> server_db_;
    std::string db_;
};

TEST_P(OutputFiles, AnOutputThatIsTheDatabaseAnInputOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
    fs::create_symlink("o.db", "link.db");
    std::ofstream("t.txt") << "earlier text\n";
    struct Case {
        std::vector<std::string> args; // after the command's --db DB
        std::string stdout_path;       // standard output appended to this file ("": kept apart)
        const char* message;
        Where where;
    };
    const Case cases[] = {
        {{"export", "--period", "2024-06", "--output", "o.db"}, "", "--output o.db is the database o.db", Where::sqlite},
        {{"export", "--period", "2024-06", "--output", "./o.db"}, "", "--output ./o.db is the database o.db", Where::sqlite},
        {{"report", "--period", "2024-06", "--out", "link.db"}, "", "--output link.db is the database o.db", Where::sqlite},
        {{"report", "--period", "2024-06", "--out", (dir_ / "o.db").string()}, "", "is the database o.db", Where::sqlite},
        {{"compare", "1", "1", "--output", "o.db-wal"}, "", "--output o.db-wal is the write-ahead log of the database o.db", Where::sqlite},
        {{"run", "--period", "2024-06", "--trace", "./o.db-journal"}, "", "--trace ./o.db-journal is the rollback journal", Where::sqlite},
        {{"export", "--run", "1", "--output", "o.db-shm"}, "", "is the shared-memory index of the database o.db", Where::sqlite},
        {{"runs"}, "o.db", "standard output is the database o.db", Where::sqlite},
        {{"runs", "show", "1", "--output", "./o.db"}, "", "--output ./o.db is the database o.db", Where::sqlite},
        {{"explain", "--period", "2024-06", "--loan", "P-0000001", "--output", "o.db-wal"}, "", "is the write-ahead log", Where::sqlite},
        {{"run", "--period", "2024-06", "--trace", "t.txt", "--output", "./t.txt"}, "",
         "--trace t.txt and --output ./t.txt are the same file", Where::both},
        {{"run", "--period", "2024-06", "--module", "module.so", "--trace", "link.so"}, "",
         "--trace link.so is the module module.so, which this command reads", Where::both},
        {{"report", "--period", "2024-06", "--module", "link.so", "--out", "./module.so"}, "", "--output ./module.so is the module link.so", Where::both},
        {{"run", "--period", "2024-06", "--module", "module.so", "--trace", "t.txt"}, "t.txt",
         "--trace t.txt and standard output are the same file", Where::both},
        {{"export", "--period", "2024-06", "--output", "t.txt"}, "t.txt", "--output t.txt and standard output are the same file", Where::both},
    };
    const std::string before = state();
    for (const Case& c : cases) {
        if (c.where == Where::sqlite && on_server()) continue;
        std::vector<std::string> args = {c.args[0], "--db", db_};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        auto result = c.stdout_path.empty() ? run_trelm(args) : run_trelm_to(c.stdout_path, args);
        EXPECT_EQ(result.status, 2) << c.args[0] << " " << c.message << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(state(), before) << c.args[0] << " " << c.message;
    }
}

TEST_P(OutputFiles, TheDemoKeepsItsReportApartFromItsDatabaseAndItsModule) {
    const std::string demo_db = on_server() ? db_ : "d.html";
    struct Case {
        std::vector<std::string> args; // after demo --loans 5 --db DB
        const char* message;
        Where where;
    };
    const Case cases[] = {
        {{}, "the report d.html is the database d.html", Where::sqlite},              // the default report, beside the database
        {{"--report", "./d.html"}, "--report ./d.html is the database d.html", Where::sqlite},
        {{"--module", "module.so", "--report", "link.so"}, "--report link.so is the module module.so", Where::both},
    };
    const std::string before = state();
    for (const Case& c : cases) {
        if (c.where == Where::sqlite && on_server()) continue;
        std::vector<std::string> args = {"demo", "--loans", "5", "--db", demo_db};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = run_trelm(args);
        EXPECT_EQ(result.status, 2) << c.message << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(state(), before) << c.message;
        EXPECT_FALSE(fs::exists("d.html"));
    }
}

TEST_P(OutputFiles, OutputThatCannotBeWrittenIsSaidWithItsStatusAndADryRunNeverLanded) {
    struct Case {
        std::vector<std::string> args; // after the command's --db DB
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"runs"}, 1, "trelm runs: the list of runs could not be written to standard output (No space left on device)"},
        {{"runs", "--format", "json"}, 1, "the list of runs could not be written to standard output"},
        {{"runs", "show", "1"}, 1, "the summary of run 1 could not be written to standard output"},
        {{"explain", "--period", "2024-06", "--loan", "P-0000001"}, 1, "the explanation of loan P-0000001 could not be written"},
        {{"export", "--period", "2024-06"}, 1, "the lines of run 1 could not be written to standard output"},
        {{"export", "--period", "2024-06", "--by", "concept"}, 1, "the totals per concept of run 1 could not be written"},
        {{"compare", "1", "1", "--format", "csv"}, 1, "the comparison could not be written"},
        {{"report", "--period", "2024-06", "--output", "-"}, 1, "the report of 2024-06 could not be written"},
        {{"run", "--period", "2024-06", "--dry-run"}, 1,
         "the dry run of 2024-06 was computed and rolled back, but its summary could not be written to standard output"},
        {{"run", "--period", "2024-06", "--dry-run", "--format", "json"}, 1, "the dry run of 2024-06 was computed and rolled back, but"},
        {{"init"}, 1, "trelm init: it did its work, but what it printed could not be written to standard output"},
    };
    const std::string before = state();
    for (const Case& c : cases) {
        std::vector<std::string> args = {c.args[0], "--db", db_};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        auto result = run_trelm_to("/dev/full", args);
        EXPECT_EQ(result.status, c.status) << c.message << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("landed"), std::string::npos) << result.err;
        EXPECT_EQ(state(), before) << c.message;
    }
    // A run that landed says so, and that its summary is lost.
    auto landed = run_trelm_to("/dev/full", {"run", "--db", db_, "--period", "2024-06"});
    EXPECT_EQ(landed.status, 3) << landed.err;
    EXPECT_NE(landed.err.find("run 2 of 2024-06 landed, but its summary could not be written to standard output"), std::string::npos)
        << landed.err;
    auto call = run_trelm_to("/dev/full", {"call", std::string(TRELM_CASES_DIR) + "/typical.case.json"});
    EXPECT_EQ(call.status, 1) << call.err;
    EXPECT_NE(call.err.find("the effects of the call could not be written to standard output"), std::string::npos) << call.err;
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, OutputFiles, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm
