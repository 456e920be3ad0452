#include "payroll/csv_import.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "db/schema.h"
#include "payroll/csv_reader.h"

namespace trelm::payroll {
namespace {

std::string column_list(const db::TableDef& table) {
    std::string out;
    for (const auto& column : table.columns) out += (out.empty() ? "" : ", ") + column.name;
    return out;
}

std::string input_tables() {
    std::string out;
    for (const auto& table : db::payroll_tables())
        if (table.written == db::Written::by_import) out += (out.empty() ? "" : ", ") + table.name;
    return out;
}

// The header's columns, each checked: a column of the table, given once; every key column given.
std::vector<const db::ColumnDef*> read_header(const db::TableDef& table, const std::vector<std::string>& names, const std::string& source,
                                              std::size_t line) {
    std::vector<const db::ColumnDef*> columns;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const db::ColumnDef* column = table.column(names[i]);
        std::string where = source + ":" + std::to_string(line) + ":" + std::to_string(i + 1) + ": ";
        if (!column)
            throw base::Error(base::ErrorKind::bad_input, where + "table " + table.name + " has no column \"" + names[i] +
                                                              "\" (its columns: " + column_list(table) + ")");
        for (const db::ColumnDef* seen : columns)
            if (seen == column)
                throw base::Error(base::ErrorKind::bad_input, where + "column " + column->name + " is named twice in the header");
        columns.push_back(column);
    }
    for (const auto& column : table.columns) {
        if (!column.required) continue;
        bool given = false;
        for (const db::ColumnDef* seen : columns) given = given || seen == &column;
        if (!given)
            throw base::Error(base::ErrorKind::bad_input, source + ":" + std::to_string(line) + ": the header lacks the key column " +
                                                              column.name + " of table " + table.name);
    }
    return columns;
}

std::string insert_sql(const db::TableDef& table, const std::vector<const db::ColumnDef*>& columns) {
    std::string names, marks;
    for (const db::ColumnDef* column : columns) {
        names += (names.empty() ? "" : ", ") + column->name;
        marks += marks.empty() ? "?" : ", ?";
    }
    return "INSERT INTO " + table.name + " (" + names + ") VALUES (" + marks + ")";
}

// Why a row did not go in: a clash with a stored row's key when there is one (clash set), else
// the back end's own text.
std::string insert_failure(db::Connection& connection, const db::TableDef& table, const std::vector<const db::ColumnDef*>& columns,
                           const std::vector<db::Value>& values, const base::Error& error, bool& clash) {
    clash = false;
    if (table.primary_key.empty()) return error.what();
    std::string where, shown;
    std::vector<db::Value> keys;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i]->required) continue;
        where += (where.empty() ? "" : " AND ") + columns[i]->name + " = ?";
        shown += (shown.empty() ? "" : ", ") + columns[i]->name + " " + db::quote_value(values[i]);
        keys.push_back(values[i]);
    }
    try {
        auto statement = connection.prepare("SELECT 1 FROM " + table.name + " WHERE " + where);
        for (std::size_t i = 0; i < keys.size(); ++i) statement->bind(static_cast<int>(i + 1), keys[i]);
        if (statement->step()) {
            clash = true;
            return "table " + table.name + " already has a row with " + shown +
                   " (--replace replaces the table's rows with the file's; --upsert updates them)";
        }
    } catch (const base::Error&) {
        // The back end may refuse further statements in a failed transaction; its first text stands.
    }
    return error.what();
}

} // namespace

namespace {

// The text of a row's key (its key columns' values, as messages quote them), for finding a key
// given twice.
std::string key_text(const std::vector<const db::ColumnDef*>& columns, const std::vector<db::Value>& values) {
    std::string shown;
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i]->required) shown += (shown.empty() ? "" : ", ") + columns[i]->name + " " + db::quote_value(values[i]);
    return shown;
}

// The whole of a row's key, for finding a key given twice: each key value with its storage
// class and, for a text, its length, so that two keys are equal only when every value is
// (messages shorten long texts; this never does).
std::string key_identity(const std::vector<const db::ColumnDef*>& columns, const std::vector<db::Value>& values) {
    std::string identity;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i]->required) continue;
        const db::Value& value = values[i];
        identity += static_cast<char>('0' + value.index());
        if (const auto* text = std::get_if<std::string>(&value))
            identity += std::to_string(text->size()) + ":" + *text;
        else
            identity += db::quote_value(value) + ";";
    }
    return identity;
}

std::string key_where(const std::vector<const db::ColumnDef*>& columns) {
    std::string where;
    for (const db::ColumnDef* column : columns)
        if (column->required) where += (where.empty() ? "" : " AND ") + column->name + " = ?";
    return where;
}

// UPDATE of the columns the file gives, by key: the value columns first, then the key's.
std::string update_sql(const db::TableDef& table, const std::vector<const db::ColumnDef*>& columns) {
    std::string set;
    for (const db::ColumnDef* column : columns)
        if (!column->required) set += (set.empty() ? "" : ", ") + column->name + " = ?";
    if (set.empty()) return "";
    return "UPDATE " + table.name + " SET " + set + " WHERE " + key_where(columns);
}

} // namespace

std::size_t import_csv(db::Connection& connection, std::string_view table_name, std::istream& in, const std::string& source,
                       ImportMode mode) {
    db::check_schema_before_writing(connection);
    const db::TableDef* table = db::find_table(table_name);
    if (!table || table->written != db::Written::by_import)
        throw base::Error(base::ErrorKind::bad_input,
                          "cannot import into \"" + std::string(table_name) + "\": the input tables are " + input_tables());

    CsvReader reader(in);
    std::vector<std::string> fields;
    try {
        if (!reader.next(fields))
            throw base::Error(base::ErrorKind::bad_input, "the file is empty; it needs a header row naming the columns");
    } catch (const base::Error& error) {
        throw base::Error(base::ErrorKind::bad_input, source + ": " + error.what());
    }
    std::vector<const db::ColumnDef*> columns = read_header(*table, fields, source, reader.line());
    const std::string nothing = "; nothing of the file was loaded";

    std::size_t rows = 0;
    db::in_transaction(connection, [&] {
        // An older schema is upgraded with the import, or not at all.
        db::upgrade_schema(connection);
        if (mode == ImportMode::replace) connection.exec("DELETE FROM " + table->name);
        auto insert = connection.prepare(insert_sql(*table, columns));
        const std::string update_text = mode == ImportMode::upsert ? update_sql(*table, columns) : "";
        auto update = update_text.empty() ? nullptr : connection.prepare(update_text);
        // Each key is looked up among the stored rows before its row goes in: MNDC has no
        // primary key to refuse it, and on a server a refused insert ends the transaction.
        auto stored = mode != ImportMode::replace
                          ? connection.prepare("SELECT COUNT(*) FROM " + table->name + " WHERE " + key_where(columns))
                          : nullptr;
        std::unordered_map<std::string, std::size_t> seen; // key -> line that gave it
        std::vector<db::Value> values(columns.size());
        for (;;) {
            try {
                if (!reader.next(fields)) break;
            } catch (const base::Error& error) {
                throw base::Error(base::ErrorKind::bad_input, source + ": " + error.what() + nothing);
            }
            const std::size_t line_no = reader.line();
            std::string line = std::to_string(line_no);
            if (fields.size() != columns.size())
                throw base::Error(base::ErrorKind::bad_input, source + ":" + line + ": the row has " + std::to_string(fields.size()) +
                                                                  " fields, the header " + std::to_string(columns.size()) + nothing);
            for (std::size_t i = 0; i < columns.size(); ++i) {
                try {
                    values[i] = db::parse_cell(*columns[i], fields[i]);
                } catch (const base::Error& error) {
                    throw base::Error(base::ErrorKind::bad_input, source + ":" + std::to_string(reader.field_line(i)) + ":" +
                                                                      std::to_string(i + 1) + ": column " + columns[i]->name + ": " +
                                                                      error.what() + nothing);
                }
            }
            const std::string key = key_text(columns, values);
            if (auto [earlier, fresh] = seen.emplace(key_identity(columns, values), line_no); !fresh)
                throw base::Error(base::ErrorKind::bad_input, source + ":" + line + ": " + key + " is given twice in the file, on lines " +
                                                                  std::to_string(earlier->second) + " and " + line + " (one " +
                                                                  table->name + " row per key)" + nothing);

            bool exists = false;
            if (stored) {
                int k = 0;
                for (std::size_t i = 0; i < columns.size(); ++i)
                    if (columns[i]->required) stored->bind(++k, values[i]);
                stored->step();
                exists = std::get<std::int64_t>(stored->column(0)) > 0;
                stored->reset();
                if (exists && mode == ImportMode::add)
                    throw base::Error(base::ErrorKind::bad_input,
                                      source + ":" + line + ": table " + table->name + " already has a row with " + key +
                                          " (--replace replaces the table's rows with the file's; --upsert updates them)" + nothing);
            }
            if (exists) {
                // upsert of a stored key: its value columns take the file's.
                if (update) {
                    int k = 0;
                    for (std::size_t i = 0; i < columns.size(); ++i)
                        if (!columns[i]->required) update->bind(++k, values[i]);
                    for (std::size_t i = 0; i < columns.size(); ++i)
                        if (columns[i]->required) update->bind(++k, values[i]);
                    update->step();
                    update->reset();
                }
                ++rows;
                continue;
            }
            for (std::size_t i = 0; i < columns.size(); ++i) insert->bind(static_cast<int>(i + 1), values[i]);
            try {
                insert->step();
            } catch (const base::Error& error) {
                bool clash = false;
                const std::string why = insert_failure(connection, *table, columns, values, error, clash) + nothing;
                if (clash) throw base::Error(base::ErrorKind::bad_input, source + ":" + line + ": " + why);
                throw base::Error(error.kind(), source + ":" + line + ": " + why);
            }
            insert->reset();
            ++rows;
        }
        // A table that has lost its primary key takes a second row of a key without a word.
        try {
            db::check_keys_unique(connection, *table);
        } catch (const base::Error& error) {
            if (error.kind() != base::ErrorKind::bad_input) throw;
            throw base::Error(base::ErrorKind::bad_input, source + ": " + error.what() + "; nothing of the file was loaded");
        }
    });
    return rows;
}

std::size_t import_csv_file(db::Connection& connection, std::string_view table, const std::string& path, ImportMode mode) {
    if (path == "-") return import_csv(connection, table, std::cin, "<stdin>", mode);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw base::Error(base::ErrorKind::bad_input, path + ": is a directory, not a CSV file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw base::Error(base::ErrorKind::bad_input, path + ": cannot read the file: " + std::strerror(errno));
    return import_csv(connection, table, in, path, mode);
}

} // namespace trelm::payroll
