#include "db/connection.h"

#include "db/sqlite_connection.h"

namespace trelm::db {

std::unique_ptr<Connection> open_database(const std::string& target, OpenMode mode) {
    return open_sqlite(target, mode);
}

} // namespace trelm::db
