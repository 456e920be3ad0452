// The PostgreSQL back end of the MNDC file: runs the module's statements on the payroll
// database's server, inside the connection's current transaction, and delivers their rows.
//
// A statement runs exactly as given, alone (one statement per text) and read-only: inside a
// transaction under a savepoint that is rolled back afterwards, so that a statement that fails
// leaves the transaction as it was and the run goes on, as the module expects; outside one in
// a read-only transaction of its own. It runs only while standard_conforming_strings is on,
// so that a quoted text in it reads exactly as written. Its result, small for one origin, is
// fetched whole. FECHA may be an ISO date text or a DATE; VALOR_1 and VALOR_2 a number, or a
// text that is one; ORIGEN a text (NULL reads as the empty text).
//
// Threads: one thread at a time.
#ifndef TRELM_STORE_PG_INDEX_H
#define TRELM_STORE_PG_INDEX_H

#include <memory>
#include <string>

#include "db/postgres/pg_link.h"
#include "refhost/index_backend.h"

namespace trelm::store {

class PgIndex final : public refhost::IndexBackend {
  public:
    // Shares link: the server connection stays open for as long as this object lives. Its
    // cursors hold their rows and need nothing of the connection.
    explicit PgIndex(std::shared_ptr<db::PgLink> link) : link_(std::move(link)) {}

    // The statement's rows, or nullptr with error set to the server's text (or to why the
    // statement was not sent).
    std::unique_ptr<refhost::IndexCursor> run(const std::string& statement, std::string& error) override;

  private:
    std::shared_ptr<db::PgLink> link_;
};

} // namespace trelm::store

#endif // TRELM_STORE_PG_INDEX_H
