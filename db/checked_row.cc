/*
 * Checks values read from a result row against their columns' definitions, in two tiers.
 * ResultColumns looks the names up once and prepares a cheap test for each column; reads by
 * position try that test first, and only values it does not settle reach checked(), which runs
 * check_stored and adds the table, row and column to its error. Reads by column name always take
 * the full check. Definitions, statement and columns are held by pointer or reference, so they
 * must outlive the row.
 */
#include "db/checked_row.h"

#include "base/error.h"

namespace trelm::db {

ResultColumns::ResultColumns(const TableDef& table, std::initializer_list<std::string_view> names) : table_(&table) {
    for (std::string_view name : names) {
        const ColumnDef* column = table.column(name);
        if (!column)
            throw base::Error(base::ErrorKind::internal, "internal error: table " + table.name + " has no column " + std::string(name));
        columns_.push_back(column);
        PlainCheck check;
        if (column->type == ColumnType::text && column->choices.empty()) {
            check.kind = PlainKind::text;
            // A limit in characters serves as one in bytes because the quick test accepts only
            // ASCII; 0 means no limit.
            if (column->max_chars != 0) check.max_bytes = column->max_chars;
        } else if (column->type == ColumnType::integer) {
            check = {PlainKind::integer, check.max_bytes, column->min, column->max};
        } else if (column->type == ColumnType::real) {
            check.kind = PlainKind::real;
        }
        // Added for every column, even with kind none, so that plain_ and columns_ share
        // positions.
        plain_.push_back(check);
    }
}

std::string ResultColumns::select_list() const {
    std::string list;
    for (const ColumnDef* column : columns_) list += (list.empty() ? "" : ", ") + column->name;
    return list;
}

ValueView CheckedRow::checked(const ColumnDef& column, ValueView value) const {
    try {
        check_stored(column, value);
    } catch (const base::Error& error) {
        throw base::Error(base::ErrorKind::bad_input, where(column.name) + ": " + error.what());
    }
    return value;
}

Value CheckedRow::get(int position, const std::string& column) const { return value_of(get_view(position, column)); }

ValueView CheckedRow::get_view(int position, const std::string& column) const {
    const ColumnDef* def = table_.column(column);
    if (!def) throw base::Error(base::ErrorKind::internal, "internal error: table " + table_.name + " has no column " + column);
    return checked(*def, statement_.column_view(position));
}

ValueView CheckedRow::checked_view(int position) const {
    // views() relies on this throw when it is asked for more columns than there are.
    if (!columns_ || position < 0 || position >= columns_->size())
        throw base::Error(base::ErrorKind::internal,
                          "internal error: table " + table_.name + ": no column at result position " + std::to_string(position));
    return checked(columns_->at(position), statement_.column_view(position));
}

std::string CheckedRow::where(const std::string& column) const {
    std::string label = label_;
    // A key set with set_key takes precedence over the label.
    if (key_column_) label = std::string(key_column_) + " " + quote_value(key_value_);
    return "table " + table_.name + ", row " + (label.empty() ? "?" : label) + ", column " + column;
}

} // namespace trelm::db
