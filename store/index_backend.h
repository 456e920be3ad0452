// The back end that runs the module's MNDC statements on a payroll database's connection,
// inside its current transaction: the reference host's SQLite back end (refhost/sqlite_index.h)
// on an SQLite file, the server's (store/pg_index.h) on PostgreSQL.
//
// Threads: as the connection.
#ifndef TRELM_STORE_INDEX_BACKEND_H
#define TRELM_STORE_INDEX_BACKEND_H

#include <memory>

#include "db/connection.h"
#include "refhost/index_backend.h"

namespace trelm::store {

// The MNDC back end on connection, which it must not outlive. Throws base::Error (internal)
// for a connection of a back end that has none.
std::unique_ptr<refhost::IndexBackend> index_backend(db::Connection& connection);

} // namespace trelm::store

#endif // TRELM_STORE_INDEX_BACKEND_H
