// The PostgreSQL back end of the payroll database: a database on a server, reached through
// libpq with a connection URI (postgresql://user@host:port/dbname?options) or a key=value
// string (host=... port=... dbname=... user=...).
//
// The password never comes from the target: a target that holds one is refused, and libpq
// takes it from its environment (PGPASSWORD) or its password file (PGPASSFILE, ~/.pgpass).
// No message shows a password.
//
// Names: the schema's statements never quote a name, so PostgreSQL folds every table and
// column name to lower case (MSP is msp, Cpto_k is cpto_k) and the same statements run on
// both back ends. has_table and table_columns look in the connection's current schema (the
// first of its search_path), where those statements create and find the tables.
//
// At connect the session is set to read quoted texts as the standard says
// (standard_conforming_strings on, verified), to write doubles so that they read back the
// same, and to exchange texts in UTF-8 and dates as ISO text. A read-only open makes every
// transaction of the session read-only.
//
// Transactions: begin() takes the database's write lock at once (an advisory lock of the
// current schema, held by the session from just before the transaction begins until it ends),
// so that writers, runs and imports alike, go one at a time as on SQLite; another writer waits
// for it for a while, then gets a base::Error saying the database is busy. The transaction is
// REPEATABLE READ: everything in it reads one snapshot, taken once the lock is held, so a run
// settles the loans as they stood when it began whatever other clients do meanwhile; when
// another client changes a row that the transaction then writes, the server fails it, and the
// base::Error says to run it again. lock_in_transaction() adds an advisory lock of its own key
// in the same schema, held until the transaction ends.
// A statement that fails inside a transaction leaves it able only to roll back, as
// PostgreSQL does; a commit of such a transaction throws rather than report success. A lost
// connection is reported as such: the server rolls back what it had not committed.
//
// Threads: one thread at a time per connection.
#ifndef TRELM_DB_POSTGRES_PG_CONNECTION_H
#define TRELM_DB_POSTGRES_PG_CONNECTION_H

#include <memory>
#include <string>

#include "db/connection.h"

namespace trelm::db {

class PgLink;

// Connects to the PostgreSQL database that target names (is_postgres_target, pg_target.h).
// Throws a bad-input error, with the target shown without password, when the target holds
// a password or is no connection string libpq reads; base::Error when the server cannot be
// reached or refuses the login, or the session cannot be set up.
std::unique_ptr<Connection> open_postgres(const std::string& target, OpenMode mode);

// The server connection of a PostgreSQL connection, shared, for what runs its own statements
// on it (the module's MNDC statements); nullptr for a connection of another back end.
std::shared_ptr<PgLink> pg_link(Connection& connection);

} // namespace trelm::db

#endif // TRELM_DB_POSTGRES_PG_CONNECTION_H
