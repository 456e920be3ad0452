// The MNDC index table in a SQLite database, as the SQLite back end (sqlite_index.h) reads it:
// creating the table and adding rows. For hosts and tests that fill an index table.
//
// Threads: one connection, one thread at a time. Failures throw std::runtime_error with
// SQLite's text; nothing is half written (each call is one statement).
#ifndef TRELM_REFHOST_SQLITE_MNDC_H
#define TRELM_REFHOST_SQLITE_MNDC_H

#include <string_view>

#include "host/types.h"
#include "refhost/session.h"

struct sqlite3;
struct sqlite3_stmt;

namespace trelm::refhost {

// Creates the table MNDC (ORIGEN TEXT, FECHA TEXT, VALOR_1 REAL, VALOR_2 REAL) and its index on
// (ORIGEN, FECHA) in db. Throws std::runtime_error when SQLite refuses (the table exists, ...).
REFHOST_API void create_mndc_table(sqlite3* db);

// Adds one row to MNDC: origin as given, date as "YYYY-MM-DD" zero-filled, both values as
// REAL; all bound as parameters. Throws std::runtime_error naming the row when SQLite refuses
// it, or when a value is NaN (SQLite would store it as NULL, which reads back as no number).
REFHOST_API void insert_mndc_row(sqlite3* db, std::string_view origin, DATE date, double valor_1, double valor_2);

// Adds rows to MNDC one after another as insert_mndc_row adds each, its statement made once
// (at the first row).
class REFHOST_API MndcRowWriter {
  public:
    explicit MndcRowWriter(sqlite3* db) : db_(db) {}
    ~MndcRowWriter();
    MndcRowWriter(const MndcRowWriter&) = delete;
    MndcRowWriter& operator=(const MndcRowWriter&) = delete;

    // As insert_mndc_row. Throws std::runtime_error naming the row.
    void add(std::string_view origin, DATE date, double valor_1, double valor_2);

  private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

} // namespace trelm::refhost

#endif // TRELM_REFHOST_SQLITE_MNDC_H
