// Reading one stored row with every value checked against its column's type, so that a value
// of the wrong type is reported with the table, the row and the column it sits in.
//
// Threads: works on the statement given, on the calling thread.
#ifndef TRELM_DB_CHECKED_ROW_H
#define TRELM_DB_CHECKED_ROW_H

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/schema.h"

namespace trelm::db {

// The columns of a result, in result order, each one of a table's: found once, so that a row
// is read by position without looking a column up by its name for every value.
class ResultColumns {
  public:
    // Throws base::Error (an internal error) when a name is not a column of table.
    ResultColumns(const TableDef& table, std::initializer_list<std::string_view> names);

    const TableDef& table() const { return *table_; }
    const ColumnDef& at(int position) const { return *columns_[static_cast<std::size_t>(position)]; }
    int size() const { return static_cast<int>(columns_.size()); }
    // The names in result order, comma-separated: the list of a SELECT.
    std::string select_list() const;

  private:
    const TableDef* table_;
    std::vector<const ColumnDef*> columns_;
};

class CheckedRow {
  public:
    // The current row of statement, whose columns are named columns of table; row_label names
    // the row in messages ("N_PRESTAMO \"L-7\"") and may be set once the key is read.
    CheckedRow(const Statement& statement, const TableDef& table) : statement_(statement), table_(table) {}
    // The current row of statement, whose columns are columns (by position), plus maybe more
    // after them that the caller reads itself.
    CheckedRow(const Statement& statement, const ResultColumns& columns)
        : statement_(statement), table_(columns.table()), columns_(&columns) {}

    void set_label(std::string label) { label_ = std::move(label); }
    // The row is named by one key column and its value as stored, "COLUMN \"value\"", spelled
    // out only when a message needs it; value must stay valid as long as this row is read.
    void set_key(const char* column, ValueView value) {
        key_column_ = column;
        key_value_ = value;
    }

    // The value at result position, checked as the table's column of that name; throws base::Error
    // "table T, row R, column C: ..." when it does not pass.
    Value get(int position, const std::string& column) const;

    std::string text(int position, const std::string& column) const { return stored_text(get(position, column)); }
    LONG long_value(int position, const std::string& column) const { return stored_long(get(position, column)); }
    std::int64_t integer(int position, const std::string& column) const { return stored_integer(get(position, column)); }
    double real(int position, const std::string& column) const { return stored_real(get(position, column)); }
    DATE date(int position, const std::string& column) const { return stored_date(get(position, column)); }

    // The same by position alone, for a row read with ResultColumns: no copy of a text is
    // made (a text is valid until the statement moves on).
    ValueView view(int position) const;
    std::string_view text(int position) const { return stored_text(view(position)); }
    LONG long_value(int position) const { return stored_long(view(position)); }
    std::int64_t integer(int position) const { return stored_integer(view(position)); }
    double real(int position) const { return stored_real(view(position)); }
    DATE date(int position) const { return stored_date(view(position)); }

    // "table T, row R, column C" for a message of the caller's own.
    std::string where(const std::string& column) const;

  private:
    ValueView checked(const ColumnDef& column, ValueView value) const;

    const Statement& statement_;
    const TableDef& table_;
    const ResultColumns* columns_ = nullptr;
    std::string label_;
    const char* key_column_ = nullptr;
    ValueView key_value_;
};

} // namespace trelm::db

#endif // TRELM_DB_CHECKED_ROW_H
