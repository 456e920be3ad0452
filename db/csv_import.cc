#include "db/csv_import.h"

#include <fstream>
#include <vector>

#include "db/csv_reader.h"
#include "db/db_error.h"
#include "db/schema.h"

namespace trelm::db {
namespace {

std::string column_list(const TableDef& table) {
    std::string out;
    for (const auto& column : table.columns) out += (out.empty() ? "" : ", ") + column.name;
    return out;
}

std::string input_tables() {
    std::string out;
    for (const auto& table : payroll_tables())
        if (table.input) out += (out.empty() ? "" : ", ") + table.name;
    return out;
}

// The header's columns, each checked: a column of the table, given once; every key column given.
std::vector<const ColumnDef*> read_header(const TableDef& table, const std::vector<std::string>& names, const std::string& source,
                                          std::size_t line) {
    std::vector<const ColumnDef*> columns;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const ColumnDef* column = table.column(names[i]);
        std::string where = source + ":" + std::to_string(line) + ":" + std::to_string(i + 1) + ": ";
        if (!column)
            throw BadInput(where + "table " + table.name + " has no column \"" + names[i] + "\" (its columns: " + column_list(table) + ")");
        for (const ColumnDef* seen : columns)
            if (seen == column) throw BadInput(where + "column " + column->name + " is named twice in the header");
        columns.push_back(column);
    }
    for (const auto& column : table.columns) {
        if (!column.required) continue;
        bool given = false;
        for (const ColumnDef* seen : columns) given = given || seen == &column;
        if (!given) throw BadInput(source + ":" + std::to_string(line) + ": the header lacks the key column " + column.name + " of table " + table.name);
    }
    return columns;
}

std::string insert_sql(const TableDef& table, const std::vector<const ColumnDef*>& columns) {
    std::string names, marks;
    for (const ColumnDef* column : columns) {
        names += (names.empty() ? "" : ", ") + column->name;
        marks += marks.empty() ? "?" : ", ?";
    }
    return "INSERT INTO " + table.name + " (" + names + ") VALUES (" + marks + ")";
}

// Why a row did not go in: a clash with a stored row's key when there is one (clash set), else
// the back end's own text.
std::string insert_failure(Connection& connection, const TableDef& table, const std::vector<const ColumnDef*>& columns,
                           const std::vector<Value>& values, const DbError& error, bool& clash) {
    clash = false;
    if (table.primary_key.empty()) return error.what();
    std::string where, shown;
    std::vector<Value> keys;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i]->required) continue;
        where += (where.empty() ? "" : " AND ") + columns[i]->name + " = ?";
        shown += (shown.empty() ? "" : ", ") + columns[i]->name + " " + quote_value(values[i]);
        keys.push_back(values[i]);
    }
    try {
        auto statement = connection.prepare("SELECT 1 FROM " + table.name + " WHERE " + where);
        for (std::size_t i = 0; i < keys.size(); ++i) statement->bind(static_cast<int>(i + 1), keys[i]);
        if (statement->step()) {
            clash = true;
            return "table " + table.name + " already has a row with " + shown;
        }
    } catch (const DbError&) {
        // The back end may refuse further statements in a failed transaction; its first text stands.
    }
    return error.what();
}

} // namespace

std::size_t import_csv(Connection& connection, std::string_view table_name, std::istream& in, const std::string& source) {
    check_schema(connection);
    const TableDef* table = find_table(table_name);
    if (!table || !table->input)
        throw BadInput("cannot import into \"" + std::string(table_name) + "\": the input tables are " + input_tables());

    CsvReader reader(in);
    std::vector<std::string> fields;
    try {
        if (!reader.next(fields)) throw BadInput("the file is empty; it needs a header row naming the columns");
    } catch (const DbError& error) {
        throw BadInput(source + ": " + error.what());
    }
    std::vector<const ColumnDef*> columns = read_header(*table, fields, source, reader.line());

    std::size_t rows = 0;
    in_transaction(connection, [&] {
        auto insert = connection.prepare(insert_sql(*table, columns));
        std::vector<Value> values(columns.size());
        for (;;) {
            try {
                if (!reader.next(fields)) break;
            } catch (const DbError& error) {
                throw BadInput(source + ": " + error.what() + "; nothing of the file was loaded");
            }
            std::string line = std::to_string(reader.line());
            if (fields.size() != columns.size())
                throw BadInput(source + ":" + line + ": the row has " + std::to_string(fields.size()) + " fields, the header " +
                              std::to_string(columns.size()) + "; nothing of the file was loaded");
            for (std::size_t i = 0; i < columns.size(); ++i) {
                try {
                    values[i] = parse_cell(*columns[i], fields[i]);
                } catch (const DbError& error) {
                    throw BadInput(source + ":" + std::to_string(reader.field_line(i)) + ":" + std::to_string(i + 1) + ": column " +
                                  columns[i]->name + ": " + error.what() + "; nothing of the file was loaded");
                }
                insert->bind(static_cast<int>(i + 1), values[i]);
            }
            try {
                insert->step();
            } catch (const DbError& error) {
                bool clash = false;
                const std::string why = insert_failure(connection, *table, columns, values, error, clash) +
                                        "; nothing of the file was loaded";
                if (clash) throw BadInput(source + ":" + line + ": " + why);
                throw DbError(source + ":" + line + ": " + why);
            }
            insert->reset();
            ++rows;
        }
    });
    return rows;
}

std::size_t import_csv_file(Connection& connection, std::string_view table, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DbError(path + ": cannot read the file");
    return import_csv(connection, table, in, path);
}

} // namespace trelm::db
