// Rows inserted many to a statement: the writer that Connection::insert_rows gives by default.
//
// Threads: one writer is used by one thread, as its connection is.
#ifndef TRELM_DB_BATCHED_INSERT_H
#define TRELM_DB_BATCHED_INSERT_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace trelm::db {

// A writer that keeps the rows it is given, their texts copied, and inserts rows_at_once of
// them with one INSERT of that many rows once it has them (due()), the rest one by one at
// flush(): what a statement costs beyond its rows (its start, its end and its reset) is paid
// once for rows_at_once rows. The rows land in the order given. A row short of values, or a
// row that the database refuses, fails the write (base::Error; an insert names no key).
std::unique_ptr<RowWriter> batched_insert(Connection& connection, std::string_view table, const std::vector<std::string>& columns,
                                          int rows_at_once);

} // namespace trelm::db

#endif // TRELM_DB_BATCHED_INSERT_H
