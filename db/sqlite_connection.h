// The SQLite back end of the payroll database: a database file opened through libsqlite3.
//
// Opened with a busy timeout, so that a second writer waits for the first one for a while and
// then fails with a clear message; transactions take the write lock when they begin. The file
// keeps SQLite's rollback journal, so a process that dies inside a transaction leaves the
// database as it was before it (the next connection rolls the journal back).
//
// Threads: one thread at a time per connection: the connection is opened without SQLite's own
// locking of each call. The first open in a process also turns SQLite's memory statistics off
// for the whole process (SQLite allows that only before it starts); nothing in trelm reads them.
#ifndef TRELM_DB_SQLITE_CONNECTION_H
#define TRELM_DB_SQLITE_CONNECTION_H

#include <memory>
#include <string>

#include "db/connection.h"

namespace trelm::db {

// Opens the SQLite database file at path; ":memory:" opens a private in-memory database.
// Throws DbError when the file cannot be opened, does not exist (unless mode is create) or is
// not an SQLite database.
std::unique_ptr<Connection> open_sqlite(const std::string& path, OpenMode mode);

} // namespace trelm::db

#endif // TRELM_DB_SQLITE_CONNECTION_H
