#include "db/connection.h"

#include <algorithm>

#include "db/db_error.h"
#include "db/pg_target.h"
#include "db/sqlite_connection.h"
#ifdef TRELM_HAVE_POSTGRES
#include "db/postgres/pg_connection.h"
#endif

namespace trelm::db {

bool same_column_set(std::vector<std::string> a, std::vector<std::string> b) {
    for (auto* names : {&a, &b}) {
        for (std::string& name : *names)
            for (char& c : name)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        std::sort(names->begin(), names->end());
    }
    return a == b;
}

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
