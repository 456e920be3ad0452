// The PostgreSQL server that tests run against, and a scratch schema on it for one test.
//
// The server is named by TRELM_PG_URL (scripts/with_postgres.sh starts one and sets it). When
// it is not set, a test that needs the server is skipped, except under CI (CI=true), where it
// fails: CI must never pass by skipping them.
//
// For tests only. Threads: a PgScratchSchema is used by the thread of its test.
#ifndef TRELM_TESTING_PG_TEST_SERVER_H
#define TRELM_TESTING_PG_TEST_SERVER_H

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/connection.h"

namespace trelm::testing {

// TRELM_PG_URL, or nothing when it is not set.
std::optional<std::string> pg_test_server();

// target with its connections' search_path set to schema (a URI gains an options parameter,
// a key=value string an options keyword).
std::string with_search_path(const std::string& target, const std::string& schema);

// A schema of its own for one test: created empty on the test server, dropped with all it
// holds when the object goes. target() opens it, for open_database and for the trelm tool.
class PgScratchSchema {
  public:
    // Throws base::Error when the server cannot be reached or the schema not made.
    explicit PgScratchSchema(const std::string& server);
    ~PgScratchSchema();
    PgScratchSchema(const PgScratchSchema&) = delete;
    PgScratchSchema& operator=(const PgScratchSchema&) = delete;

    const std::string& name() const { return name_; }
    const std::string& target() const { return target_; }
    // A new connection to the schema.
    std::unique_ptr<db::Connection> connect(db::OpenMode mode = db::OpenMode::read_write) const;

  private:
    std::unique_ptr<db::Connection> admin_;
    std::string name_;
    std::string target_;
};

// A test fixture whose tests run against a scratch schema: skipped (or failed under CI) when
// no server is named.
class PgTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override { scratch_.reset(); }

    const PgScratchSchema& scratch() const { return *scratch_; }
    std::unique_ptr<db::Connection> connect(db::OpenMode mode = db::OpenMode::read_write) const { return scratch_->connect(mode); }

  private:
    std::unique_ptr<PgScratchSchema> scratch_;
};

} // namespace trelm::testing

#endif // TRELM_TESTING_PG_TEST_SERVER_H
