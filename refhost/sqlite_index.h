// The SQLite back end of the MNDC file: runs the module's statements on a SQLite connection
// whose MNDC table has the columns ORIGEN (text), FECHA (ISO date text, YYYY-MM-DD),
// VALOR_1 and VALOR_2 (real).
//
// Threads: one SqliteIndex per connection, used by one thread at a time.
#ifndef TRELM_REFHOST_SQLITE_INDEX_H
#define TRELM_REFHOST_SQLITE_INDEX_H

#include "refhost/session.h"

struct sqlite3;

namespace trelm::refhost {

class REFHOST_API SqliteIndex final : public IndexBackend {
  public:
    // REQUIRES: db stays open for as long as this object and its cursors live; not owned.
    explicit SqliteIndex(sqlite3* db) : db_(db) {}
    std::unique_ptr<IndexCursor> run(const std::string& statement, std::string& error) override;

  private:
    sqlite3* db_;
};

} // namespace trelm::refhost

#endif // TRELM_REFHOST_SQLITE_INDEX_H
