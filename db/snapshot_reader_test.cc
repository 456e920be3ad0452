// The second connection of a run on SQLite: it reads what the write transaction began from,
// and there is none where the transaction's writes could change what it reads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "db/sqlite_connection.h"

namespace trelm::db {
namespace {

// A database file of its own, removed with its log files when the test ends.
class SnapshotReader : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() / ("trelm_snapshot_" + std::to_string(::getpid()) + "_" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db"))
                    .string();
        remove_files();
        writer_ = open_sqlite(path_, OpenMode::create);
        writer_->begin(); // the first write transaction puts the file in write-ahead-log mode
        writer_->exec("CREATE TABLE T (N INTEGER)");
        writer_->exec("INSERT INTO T VALUES (1), (2)");
        writer_->commit();
    }
    void TearDown() override {
        writer_.reset();
        remove_files();
    }
    void remove_files() {
        for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(path_ + end);
    }

    static std::int64_t count(Connection& connection) {
        auto statement = connection.prepare("SELECT count(*) FROM T");
        statement->step();
        return std::get<std::int64_t>(statement->column(0));
    }

    std::string path_;
    std::unique_ptr<Connection> writer_;
};

TEST_F(SnapshotReader, ReadsWhatTheTransactionBeganFromUntilItIsDropped) {
    writer_->begin();
    writer_->exec("INSERT INTO T VALUES (3)");
    std::unique_ptr<Connection> reader = writer_->open_snapshot_reader();
    ASSERT_NE(reader, nullptr);
    writer_->exec("INSERT INTO T VALUES (4)");
    EXPECT_EQ(count(*writer_), 4);
    EXPECT_EQ(count(*reader), 2); // neither insert, before or after it was opened
    EXPECT_THROW(reader->exec("INSERT INTO T VALUES (5)"), base::Error);
    writer_->commit();
    EXPECT_EQ(count(*reader), 2); // its read transaction still stands
    reader.reset();
    EXPECT_EQ(count(*writer_), 4);
}

TEST_F(SnapshotReader, ThereIsNoneWhereAWriteCouldChangeWhatItReads) {
    EXPECT_EQ(writer_->open_snapshot_reader(), nullptr) << "outside a write transaction";

    writer_->exec("CREATE TRIGGER copy AFTER INSERT ON T BEGIN INSERT INTO T SELECT 0 WHERE NEW.N > 100; END");
    writer_->begin();
    EXPECT_EQ(writer_->open_snapshot_reader(), nullptr) << "with a trigger";
    writer_->rollback();

    auto memory = open_sqlite(":memory:", OpenMode::create);
    memory->begin();
    EXPECT_EQ(memory->open_snapshot_reader(), nullptr) << "in memory";
    memory->rollback();
}

} // namespace
} // namespace trelm::db
