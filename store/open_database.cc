#include "store/open_database.h"

#include "base/error.h"
#include "db/pg_target.h"
#include "db/sqlite_connection.h"
#ifdef TRELM_HAVE_POSTGRES
#include "db/postgres/pg_connection.h"
#endif

namespace trelm::store {

std::unique_ptr<db::Connection> open_database(const std::string& target, db::OpenMode mode) {
    if (db::is_postgres_target(target)) {
#ifdef TRELM_HAVE_POSTGRES
        return db::open_postgres(target, mode);
#else
        throw base::Error(base::ErrorKind::database,
                          db::masked_target(target) + ": this trelm was built without PostgreSQL support (TRELM_WITH_POSTGRES=OFF)");
#endif
    }
    return db::open_sqlite(target, mode);
}

} // namespace trelm::store
