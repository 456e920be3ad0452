#include "store/index_backend.h"

#include "base/error.h"
#include "db/sqlite_connection.h"
#include "refhost/sqlite_index.h"
#ifdef TRELM_HAVE_POSTGRES
#include "db/postgres/pg_connection.h"
#include "store/pg_index.h"
#endif

namespace trelm::store {

std::unique_ptr<refhost::IndexBackend> index_backend(db::Connection& connection) {
    if (sqlite3* handle = db::sqlite_handle(connection)) return std::make_unique<refhost::SqliteIndex>(handle);
#ifdef TRELM_HAVE_POSTGRES
    if (std::shared_ptr<db::PgLink> link = db::pg_link(connection)) return std::make_unique<PgIndex>(std::move(link));
#endif
    throw base::Error(base::ErrorKind::internal, connection.describe() + ": internal error: no MNDC back end for this database");
}

} // namespace trelm::store
