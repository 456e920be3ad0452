// Reading one stored row with every value checked against its column's type, so that a value
// of the wrong type is reported with the table, the row and the column it sits in.
//
// Threads: works on the statement given, on the calling thread.
#ifndef TRELM_DB_CHECKED_ROW_H
#define TRELM_DB_CHECKED_ROW_H

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/column_type.h"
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

    // Whether the value at position plainly passes its column: a text of ASCII without NUL
    // within the column's length, a whole number in its range, a finite double. A value that
    // does not may still pass (a UTF-8 text, a date, a choice, a real stored as an integer):
    // check_stored decides it and says what is wrong. A few comparisons, nothing allocated.
    bool plainly_passes(int position, const ValueView& value) const {
        const PlainCheck& check = plain_[static_cast<std::size_t>(position)];
        switch (check.kind) {
        case PlainKind::text: {
            const auto* text = std::get_if<std::string_view>(&value);
            return text != nullptr && text->size() <= check.max_bytes && ascii_without_nul(*text);
        }
        case PlainKind::integer: {
            const auto* integer = std::get_if<std::int64_t>(&value);
            return integer != nullptr && *integer >= check.min && *integer <= check.max;
        }
        case PlainKind::real: {
            const auto* real = std::get_if<double>(&value);
            return real != nullptr && std::isfinite(*real);
        }
        case PlainKind::none: return false;
        }
        return false;
    }

  private:
    // What plainly_passes looks at for one column, found from its definition once.
    enum class PlainKind { text, integer, real, none };
    struct PlainCheck {
        PlainKind kind = PlainKind::none;
        std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
        std::int64_t min = 0;
        std::int64_t max = 0;
    };

    const TableDef* table_;
    std::vector<const ColumnDef*> columns_;
    std::vector<PlainCheck> plain_;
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
    // The same without a copy of its text: valid until the statement moves on.
    ValueView get_view(int position, const std::string& column) const;

    std::string text(int position, const std::string& column) const { return std::string(stored_text(get_view(position, column))); }
    LONG long_value(int position, const std::string& column) const { return stored_long(get(position, column)); }
    std::int64_t integer(int position, const std::string& column) const { return stored_integer(get(position, column)); }
    double real(int position, const std::string& column) const { return stored_real(get(position, column)); }
    DATE date(int position, const std::string& column) const { return stored_date(get(position, column)); }

    // The same by position alone, for a row read with ResultColumns: no copy of a text is
    // made (a text is valid until the statement moves on). A value that plainly passes its
    // column is checked inline; any other goes through the whole check.
    ValueView view(int position) const {
        if (columns_ != nullptr && position >= 0 && position < columns_->size()) {
            const ValueView value = statement_.column_view(position);
            if (columns_->plainly_passes(position, value)) return value;
        }
        return checked_view(position);
    }
    // The first values.size() columns at once, each checked as view() checks it: one call to
    // the statement for the row.
    void views(std::span<ValueView> values) const {
        if (columns_ == nullptr || values.size() > static_cast<std::size_t>(columns_->size()))
            (void)checked_view(static_cast<int>(values.size()) - 1);
        statement_.column_views(values);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!columns_->plainly_passes(static_cast<int>(i), values[i])) (void)checked(columns_->at(static_cast<int>(i)), values[i]);
    }
    std::string_view text(int position) const { return stored_text(view(position)); }
    LONG long_value(int position) const { return stored_long(view(position)); }
    std::int64_t integer(int position) const { return stored_integer(view(position)); }
    double real(int position) const { return stored_real(view(position)); }
    DATE date(int position) const { return stored_date(view(position)); }

    // "table T, row R, column C" for a message of the caller's own.
    std::string where(const std::string& column) const;

  private:
    ValueView checked(const ColumnDef& column, ValueView value) const;
    ValueView checked_view(int position) const;

    const Statement& statement_;
    const TableDef& table_;
    const ResultColumns* columns_ = nullptr;
    std::string label_;
    const char* key_column_ = nullptr;
    ValueView key_value_;
};

} // namespace trelm::db

#endif // TRELM_DB_CHECKED_ROW_H
