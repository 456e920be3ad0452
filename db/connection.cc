#include "db/connection.h"

#include "db/db_error.h"
#include "db/pg_target.h"
#include "db/sqlite_connection.h"
#ifdef TRELM_HAVE_POSTGRES
#include "db/postgres/pg_connection.h"
#endif

namespace trelm::db {

std::unique_ptr<Connection> open_database(const std::string& target, OpenMode mode) {
    if (is_postgres_target(target)) {
#ifdef TRELM_HAVE_POSTGRES
        return open_postgres(target, mode);
#else
        throw DbError(masked_target(target) + ": this trelm was built without PostgreSQL support (TRELM_WITH_POSTGRES=OFF)");
#endif
    }
    return open_sqlite(target, mode);
}

} // namespace trelm::db
