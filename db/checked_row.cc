#include "db/checked_row.h"

#include "db/db_error.h"

namespace trelm::db {

Value CheckedRow::get(int position, const std::string& column) const {
    const ColumnDef* def = table_.column(column);
    if (!def) throw DbError("internal error: table " + table_.name + " has no column " + column);
    Value value = statement_.column(position);
    try {
        check_stored(*def, value);
    } catch (const DbError& error) {
        throw BadInput(where(column) + ": " + error.what());
    }
    return value;
}

std::string CheckedRow::where(const std::string& column) const {
    return "table " + table_.name + ", row " + (label_.empty() ? "?" : label_) + ", column " + column;
}

} // namespace trelm::db
