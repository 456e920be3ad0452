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

// A writer that binds the rows it is given straight into one INSERT of rows_at_once rows, which
// runs once it has them (due(), then flush()); fewer rows at flush() run one by one, their
// values read back from where they are bound, and rows given past rows_at_once before a
// flush() are kept by the writer. What a statement costs beyond its rows (its start, its end
// and its reset) is paid once for rows_at_once rows. The rows land in the order given. A row
// short of values, or a row that the database refuses, fails the write (base::Error; an insert
// names no key).
std::unique_ptr<RowWriter> batched_insert(Connection& connection, std::string_view table, const std::vector<std::string>& columns,
                                          int rows_at_once);

} // namespace trelm::db

#endif // TRELM_DB_BATCHED_INSERT_H
