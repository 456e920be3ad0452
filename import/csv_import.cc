#include "import/csv_import.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "db/schema.h"
#include "import/csv_reader.h"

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

std::string key_where(const std::vector<const db::ColumnDef*>& columns) {
    std::string where;
    for (const db::ColumnDef* column : columns)
        if (column->required) where += (where.empty() ? "" : " AND ") + column->name + " = ?";
    return where;
}

// The keys the file has given so far, each with the line that gave it, in a temporary table of
// the import's transaction whose primary key is the table's key: a key given twice is found by
// that B-tree (on SQLite the table's only one), so an import's memory stays the same however
// long the file is. The table goes
// with the transaction when it is rolled back, and by drop() before it commits.
class FileKeys {
  public:
    FileKeys(db::Connection& connection, const std::vector<const db::ColumnDef*>& columns) : connection_(connection), columns_(columns) {
        std::string defs, names, marks;
        for (const db::ColumnDef* column : columns) {
            if (!column->required) continue;
            defs += column->name + " " + db::sql_type(*column, connection.dialect()) + ", ";
            names += (names.empty() ? "" : ", ") + column->name;
            marks += "?, ";
        }
        connection.exec("CREATE TEMPORARY TABLE " + std::string(kTable) + " (" + defs + "FILE_LINE BIGINT NOT NULL, PRIMARY KEY (" + names +
                        "))" + (connection.dialect() == db::Dialect::sqlite ? " WITHOUT ROWID" : ""));
        add_ = connection.prepare("INSERT INTO " + std::string(kTable) + " (" + names + ", FILE_LINE) VALUES (" + marks +
                                  "?) ON CONFLICT DO NOTHING");
        earlier_ = connection.prepare("SELECT FILE_LINE FROM " + std::string(kTable) + " WHERE " + key_where(columns));
    }

    // Records the key of a row (its values, in the header's order) given on line; answers the
    // line that gave the same key before, or nothing when none did.
    std::optional<std::size_t> add(const std::vector<db::Value>& values, std::size_t line) {
        const int line_at = bind_key(*add_, values);
        add_->bind_integer(line_at, static_cast<std::int64_t>(line));
        add_->step();
        const bool fresh = add_->affected_rows() > 0;
        add_->reset();
        if (fresh) return std::nullopt;
        bind_key(*earlier_, values);
        std::optional<std::size_t> earlier;
        if (earlier_->step()) earlier = static_cast<std::size_t>(std::get<std::int64_t>(earlier_->column(0)));
        earlier_->reset();
        return earlier;
    }

    // Drops the table; the statements on it go first.
    void drop() {
        add_.reset();
        earlier_.reset();
        connection_.exec("DROP TABLE " + std::string(kTable));
    }

  private:
    static constexpr const char* kTable = "IMPORT_FILE_KEYS";

    // Binds the key's values from 1; answers the next parameter's index.
    int bind_key(db::Statement& statement, const std::vector<db::Value>& values) const {
        int k = 0;
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i]->required) statement.bind(++k, values[i]);
        return k + 1;
    }

    db::Connection& connection_;
    const std::vector<const db::ColumnDef*>& columns_;
    std::unique_ptr<db::Statement> add_;
    std::unique_ptr<db::Statement> earlier_;
};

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
        FileKeys seen(connection, columns);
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
            if (const std::optional<std::size_t> earlier = seen.add(values, line_no))
                throw base::Error(base::ErrorKind::bad_input, source + ":" + line + ": " + key + " is given twice in the file, on lines " +
                                                                  std::to_string(*earlier) + " and " + line + " (one " + table->name +
                                                                  " row per key)" + nothing);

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
        seen.drop();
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
