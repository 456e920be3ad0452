// The payroll database that a target names, on the back end it names: what every command and
// test opens a database with. The back ends themselves are db/ (SQLite) and db/postgres/.
//
// Threads: any thread; the connection is then used by one thread at a time.
#ifndef TRELM_STORE_OPEN_DATABASE_H
#define TRELM_STORE_OPEN_DATABASE_H

#include <memory>
#include <string>

#include "db/connection.h"

namespace trelm::store {

// Opens the database that target names: a PostgreSQL connection URI (postgresql://...,
// postgres://...) or libpq key=value string (host=... dbname=...) opens that server's
// database (db/postgres/pg_connection.h); anything else is an SQLite file path. Throws
// base::Error when it cannot be opened, or does not exist and mode is not create.
std::unique_ptr<db::Connection> open_database(const std::string& target, db::OpenMode mode);

} // namespace trelm::store

#endif // TRELM_STORE_OPEN_DATABASE_H
