// Reading one stored row with every value checked against its column's type, so that a value
// of the wrong type is reported with the table, the row and the column it sits in.
//
// Threads: works on the statement given, on the calling thread.
#ifndef TRELM_DB_CHECKED_ROW_H
#define TRELM_DB_CHECKED_ROW_H

#include <string>

#include "db/connection.h"
#include "db/schema.h"

namespace trelm::db {

class CheckedRow {
  public:
    // The current row of statement, whose columns are named columns of table; row_label names
    // the row in messages ("N_PRESTAMO \"L-7\"") and may be set once the key is read.
    CheckedRow(const Statement& statement, const TableDef& table) : statement_(statement), table_(table) {}

    void set_label(std::string label) { label_ = std::move(label); }

    // The value at result position, checked as the table's column of that name; throws DbError
    // "table T, row R, column C: ..." when it does not pass.
    Value get(int position, const std::string& column) const;

    std::string text(int position, const std::string& column) const { return stored_text(get(position, column)); }
    LONG long_value(int position, const std::string& column) const { return stored_long(get(position, column)); }
    std::int64_t integer(int position, const std::string& column) const { return stored_integer(get(position, column)); }
    double real(int position, const std::string& column) const { return stored_real(get(position, column)); }
    DATE date(int position, const std::string& column) const { return stored_date(get(position, column)); }

    // "table T, row R, column C" for a message of the caller's own.
    std::string where(const std::string& column) const;

  private:
    const Statement& statement_;
    const TableDef& table_;
    std::string label_;
};

} // namespace trelm::db

#endif // TRELM_DB_CHECKED_ROW_H
