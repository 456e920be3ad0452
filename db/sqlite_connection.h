// The SQLite back end of the payroll database: a database file opened through libsqlite3.
//
// Opened with a busy timeout, so that a second writer waits for the first one for a while and
// then fails with a clear message ("busy with another writer"); transactions take the write
// lock when they begin. A connection's first write transaction puts the file in SQLite's
// write-ahead-log mode (files DB-wal and DB-shm beside it while it is open), so that readers
// read the last committed state while a run writes; a process that dies inside a transaction
// leaves the database as it was before it (its uncommitted pages in the log are never read).
// A connection for reading only opens the file read-only, so that it reads a database on
// read-only media too (an archive: see open_for_reading in the .cc); in a folder it may write,
// SQLite may then leave an empty DB-wal and a DB-shm beside the file, for the next writer.
//
// Threads: one thread at a time per connection: the connection is opened without SQLite's own
// locking of each call. The first open in a process also turns SQLite's memory statistics off
// for the whole process (SQLite allows that only before it starts); nothing in trelm reads them.
#ifndef TRELM_DB_SQLITE_CONNECTION_H
#define TRELM_DB_SQLITE_CONNECTION_H

#include <memory>
#include <string>

#include "db/connection.h"

struct sqlite3;

namespace trelm::db {

// Opens the SQLite database file at path; ":memory:" opens a private in-memory database.
// Throws base::Error when the file cannot be opened or read, does not exist (unless mode is
// create) or is not an SQLite database.
std::unique_ptr<Connection> open_sqlite(const std::string& path, OpenMode mode);

// The libsqlite3 handle of an SQLite connection, for what runs its own statements on it (the
// module's MNDC statements); nullptr for a connection of another back end. It stays the
// connection's, open for as long as the connection is.
sqlite3* sqlite_handle(Connection& connection);

} // namespace trelm::db

#endif // TRELM_DB_SQLITE_CONNECTION_H
