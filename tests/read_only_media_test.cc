// A payroll database on read-only media, as an archive keeps it: the file and its folder
// read-only, no DB-shm beside it, its write-ahead log checkpointed (as the last connection to
// close leaves it). Every command that only reads reads it, exactly as it reads the database
// where it was made, and leaves no byte and no file behind. A log that still holds changes
// cannot be read there: the command says so instead of reading the file without them.
//
// Root passes over file permissions: the commands run without the capabilities that let it
// (run_trelm_bound_by_permissions), so that the folder is read-only to them as to any user.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "testing/run_test_support.h"
#include "testing/skip_or_fail.h"
#include "testing/tool_runner.h"
#include "store/open_database.h"

namespace trelm::testing {
namespace {

namespace fs = std::filesystem;

// A folder of its own in the temporary directory; made writable again and removed when the
// object goes.
class TempFolder {
  public:
    TempFolder() : path_(fs::temp_directory_path() / ("trelm_read_only_" + std::to_string(getpid()) + "_" + std::to_string(next_++))) {
        fs::remove_all(path_);
        fs::create_directory(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

    // Makes the folder and every file in it read-only, to its owner too.
    void make_read_only() const {
        for (const auto& entry : fs::directory_iterator(path_))
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }

    // The names of the files in the folder, in order.
    std::string listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names) text += name + " ";
        return text;
    }

  private:
    static inline int next_ = 0;
    fs::path path_;
};

// Every command that only reads, with what it needs after --db.
std::vector<std::vector<std::string>> reading_commands(const std::string& db) {
    return {
        {"runs", "--db", db},
        {"runs", "show", "2", "--db", db},
        {"export", "--db", db, "--period", "2024-06"},
        {"explain", "--db", db, "--period", "2024-06", "--loan", "P-0000003"},
        {"compare", "--db", db, "1", "2024-06"},
        {"report", "--db", db, "--period", "2024-06", "--out", "-"},
    };
}

// The text without the line that says when a report was written.
std::string without_write_time(const std::string& text) {
    const std::string marker = "<dt>Report written</dt>";
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return text;
    const std::size_t end = text.find('\n', at);
    return text.substr(0, at) + (end == std::string::npos ? "" : text.substr(end));
}

// Whether file permissions bind the commands here; when not, skips (or, under CI, fails) the
// test, saying why. The probe writes into the read-only folder, which must fail.
bool permissions_bind(const TempFolder& folder) {
    try {
        const RunResult probe = run_bound_by_permissions("/usr/bin/touch", {(folder.path() / "probe").string()});
        if (probe.status != 0) return true;
        ADD_FAILURE() << "a file could be made in the read-only folder: the test would prove nothing";
        return false;
    } catch (const std::exception& e) {
        skip_or_fail(e.what());
        return false;
    }
}

// A demo database with two runs of 2024-06, made in a writable folder and closed.
void make_payroll(const std::string& db) {
    make_demo_db(db, 30);
    for (int run = 0; run < 2; ++run) ASSERT_EQ(run_trelm({"run", "--db", db, "--period", "2024-06"}).status, 0);
}

TEST(ReadOnlyMedia, EveryReaderReadsAnArchivedDatabaseAndLeavesItAsItIs) {
    TempDb made("read_only_made");
    make_payroll(made.path());
    TempFolder archive;
    const std::string db = (archive.path() / "payroll.db").string();
    fs::copy_file(made.path(), db);
    ASSERT_EQ(archive.listing(), "payroll.db ") << "the log was not checkpointed";
    archive.make_read_only();
    if (!permissions_bind(archive)) return;
    const std::string bytes = read_file(db);

    for (const auto& args : reading_commands(db)) {
        SCOPED_TRACE("trelm " + args[0] + " " + args[1]);
        std::vector<std::string> where_made = args;
        for (std::string& arg : where_made)
            if (arg == db) arg = made.path();
        const RunResult expected = run_trelm(where_made);
        ASSERT_EQ(expected.status, 0) << expected.err;
        const RunResult archived = run_trelm_bound_by_permissions(args);
        EXPECT_EQ(archived.status, 0) << archived.err;
        EXPECT_EQ(archived.err, "");
        // The same output but for the database's name and the time the report was written,
        // which the report shows.
        std::string out = archived.out;
        for (std::size_t at; (at = out.find(db)) != std::string::npos;) out.replace(at, db.size(), made.path());
        EXPECT_EQ(without_write_time(out), without_write_time(expected.out));
        EXPECT_EQ(archive.listing(), "payroll.db ");
        EXPECT_TRUE(read_file(db) == bytes) << "the archived file changed";
    }
}

TEST(ReadOnlyMedia, ALogThatHoldsChangesIsNotReadPast) {
    TempDb made("read_only_log");
    make_payroll(made.path());
    TempFolder archive;
    const std::string db = (archive.path() / "payroll.db").string();
    {
        // A change committed into the log and not yet folded into the file: copied as a
        // database and log taken while the connection is still open.
        auto connection = store::open_database(made.path(), db::OpenMode::read_write);
        connection->exec("PRAGMA wal_autocheckpoint = 0");
        db::in_transaction(*connection, [&] { connection->exec("UPDATE MSP SET VLR_K = 4242 WHERE N_PRESTAMO = 'P-0000003'"); });
        ASSERT_GT(fs::file_size(made.path() + "-wal"), 0u);
        fs::copy_file(made.path(), db);
        fs::copy_file(made.path() + "-wal", db + "-wal");
    }
    archive.make_read_only();
    if (!permissions_bind(archive)) return;

    const RunResult result = run_trelm_bound_by_permissions({"explain", "--db", db, "--period", "2024-06", "--loan", "P-0000003"});
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("its write-ahead log (" + db + "-wal) holds changes"), std::string::npos) << result.err;
}

} // namespace
} // namespace trelm::testing
