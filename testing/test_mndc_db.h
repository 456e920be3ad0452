// Test support: an in-memory SQLite database with the MNDC table, for the reference host's
// tests only. One thread at a time.
#ifndef TRELM_TESTING_TEST_MNDC_DB_H
#define TRELM_TESTING_TEST_MNDC_DB_H

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "refhost/sqlite_mndc.h"

namespace trelm::refhost {

class TestMndcDb {
  public:
    // An empty MNDC table; with_table false: no MNDC table at all.
    explicit TestMndcDb(bool with_table = true) {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
            throw std::runtime_error("cannot open an in-memory SQLite database");
        }
        if (with_table) {
            try {
                create_mndc_table(db_);
            } catch (...) {
                sqlite3_close_v2(db_);
                throw;
            }
        }
    }
    // close_v2: a statement still held by a cursor keeps the connection until it is finalized.
    ~TestMndcDb() { sqlite3_close_v2(db_); }
    TestMndcDb(const TestMndcDb&) = delete;
    TestMndcDb& operator=(const TestMndcDb&) = delete;

    sqlite3* db() const { return db_; }

    // Runs sql (one or more statements); throws with SQLite's text when it fails.
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string why = message != nullptr ? message : sqlite3_errmsg(db_);
            sqlite3_free(message);
            throw std::runtime_error(sql + ": " + why);
        }
    }

    // The number of rows in MNDC.
    int row_count() {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM MNDC", -1, &stmt, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        int n = -1;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            n = sqlite3_column_int(stmt, 0);
        }
        sqlite3_finalize(stmt);
        return n;
    }

  private:
    sqlite3* db_ = nullptr;
};

} // namespace trelm::refhost

#endif // TRELM_TESTING_TEST_MNDC_DB_H
