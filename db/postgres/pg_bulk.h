// Rows written in bulk on PostgreSQL (db::RowWriter): kept in memory in COPY's text format and
// sent by COPY ... FROM STDIN once enough are kept, and at flush(), so that a run sends its
// lines and loan-row rewrites in a few large messages instead of one round trip for each.
//
// An insert copies the rows into the table itself. An update copies them into a temporary
// table of the transaction (dropped when it ends) as they come, and at flush() sets the
// table's rows from it with one UPDATE ... FROM joined on the key columns, so that the table
// is joined once for all the rows (an update never asks for a flush by due()); a row whose key
// finds none fails the write, naming the key. A row given twice for one key sets what was
// given last.
//
// A value travels as its text, written as the statements' parameters are (pg_statement.h): a
// text holding a NUL byte is refused when it is given. Errors name the database and, for a
// lost connection, say so (pg_link.h).
//
// Threads: one thread at a time, like the connection.
#ifndef TRELM_DB_POSTGRES_PG_BULK_H
#define TRELM_DB_POSTGRES_PG_BULK_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/postgres/pg_link.h"

namespace trelm::db {

// A writer of rows into table's columns; throws base::Error.
std::unique_ptr<RowWriter> pg_insert_rows(const std::shared_ptr<PgLink>& link, std::string_view table,
                                          const std::vector<std::string>& columns);

// A writer of updates of table's rows (Connection::update_rows); makes its temporary table in
// the current transaction. Throws base::Error.
std::unique_ptr<RowWriter> pg_update_rows(const std::shared_ptr<PgLink>& link, std::string_view table,
                                          const std::vector<std::string>& columns, const std::vector<std::string>& key_columns);

} // namespace trelm::db

#endif // TRELM_DB_POSTGRES_PG_BULK_H
