// The SQLite back end of the MNDC file: one prepared statement per run, stepped row by row as
// the table manager asks for rows.
#include "refhost/sqlite_index.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "refhost/iso_date.h"
#include "refhost/mndc_columns.h"

namespace trelm::refhost {
namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

using Columns = MndcColumns;

// The column positions of stmt's result, by name; on failure answers false with error naming
// the column that is missing.
bool find_columns(sqlite3_stmt* stmt, Columns& cols, std::string& error) {
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        if (name == nullptr) {
            error = "out of memory reading the result's column names";
            return false;
        }
        cols.note(name, i);
    }
    return cols.complete(error);
}

// The column's value as SQL would write it in a message: NULL, a number, or a quoted text.
std::string shown_value(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_BLOB: return "a BLOB of " + std::to_string(sqlite3_column_bytes(stmt, col)) + " bytes";
    case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(stmt, col);
        const int size = sqlite3_column_bytes(stmt, col);
        return "'" + std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)) + "'";
    }
    default: {
        const unsigned char* text = sqlite3_column_text(stmt, col); // SQLite's own text form
        return text != nullptr ? reinterpret_cast<const char*>(text) : "?";
    }
    }
}

std::string bad_value(sqlite3_stmt* stmt, int col, const char* name, const char* wanted) {
    return "MNDC column " + std::string(name) + " holds " + shown_value(stmt, col) + ", which is not " + wanted;
}

// Reads a REAL column: numbers as they are, a text only when it is a whole decimal number; a
// value that is not finite (9e999 reads as infinity) is refused, naming the row.
bool read_real(sqlite3_stmt* stmt, int col, const char* name, const MndcColumns& cols, REAL& out, std::string& error) {
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        out = sqlite3_column_double(stmt, col);
        if (!std::isfinite(out)) {
            error = "MNDC row ORIGEN " + shown_value(stmt, cols.origen) + ", FECHA " + shown_value(stmt, cols.fecha) + ": column " + name +
                    " holds " + shown_value(stmt, col) + ", which is not a finite number";
            return false;
        }
        return true;
    case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        const int size = sqlite3_column_bytes(stmt, col);
        if (text != nullptr && size > 0) {
            double v = 0.0;
            const auto [end, ec] = std::from_chars(text, text + size, v);
            if (ec == std::errc() && end == text + size && std::isfinite(v)) {
                out = v;
                return true;
            }
        }
        break;
    }
    default: break;
    }
    error = bad_value(stmt, col, name, "a number");
    return false;
}

class SqliteCursor final : public IndexCursor {
  public:
    SqliteCursor(sqlite3* db, Statement stmt, Columns cols) : db_(db), stmt_(std::move(stmt)), cols_(cols) {}

    bool next(MNDC_Record& row, std::string& error) override {
        error.clear();
        if (stmt_ == nullptr) {
            return false; // done, or failed before: nothing more comes
        }
        const int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_DONE) {
            stmt_.reset();
            return false;
        }
        if (rc != SQLITE_ROW) {
            error = sqlite3_errmsg(db_);
            stmt_.reset();
            return false;
        }
        // Converted into a copy first: a value that does not convert leaves row as it was.
        MNDC_Record filled = row;
        if (!read_row(filled, error)) {
            stmt_.reset();
            bad_row_ = true;
            return false;
        }
        row = filled;
        return true;
    }

    bool failed_on_bad_row() const override { return bad_row_; }

  private:
    bool read_row(MNDC_Record& row, std::string& error) {
        sqlite3_stmt* stmt = stmt_.get();
        if (sqlite3_column_type(stmt, cols_.fecha) != SQLITE_TEXT) {
            error = bad_value(stmt, cols_.fecha, "FECHA", "a date YYYY-MM-DD");
            return false;
        }
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, cols_.fecha));
        const std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, cols_.fecha));
        const std::optional<DATE> date = parse_host_date(std::string_view(text != nullptr ? text : "", text != nullptr ? size : 0));
        if (!date) {
            error = bad_value(stmt, cols_.fecha, "FECHA", "a date YYYY-MM-DD (year 0 to 65535, month and day 0 to 255)");
            return false;
        }
        REAL v1 = 0.0;
        REAL v2 = 0.0;
        if (!read_real(stmt, cols_.valor_1, "VALOR_1", cols_, v1, error) || !read_real(stmt, cols_.valor_2, "VALOR_2", cols_, v2, error)) {
            return false;
        }
        row.FECHA = *date;
        row.VALOR_1 = v1;
        row.VALOR_2 = v2;
        // The origin is a text of the record's capacity; NULL reads as the empty text.
        const char* origin = reinterpret_cast<const char*>(sqlite3_column_text(stmt, cols_.origen));
        const std::size_t origin_size = origin != nullptr ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, cols_.origen)) : 0;
        assign_text(row.ORIGEN, std::string_view(origin != nullptr ? origin : "", origin_size));
        return true;
    }

    sqlite3* db_;
    Statement stmt_; // null once the result is done or a read failed
    Columns cols_;
    bool bad_row_ = false; // the read that failed found a value that does not convert
};

} // namespace

std::unique_ptr<IndexCursor> SqliteIndex::run(const std::string& statement, std::string& error) {
    error.clear();
    if (statement.find('\0') != std::string::npos) {
        error = "the statement holds a NUL byte";
        return nullptr;
    }
    if (statement.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        error = "the statement is too long for SQLite";
        return nullptr;
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, statement.c_str(), static_cast<int>(statement.size()) + 1, &raw, &tail) != SQLITE_OK) {
        error = sqlite3_errmsg(db_);
        return nullptr;
    }
    Statement stmt(raw);
    if (stmt == nullptr) {
        error = "the statement is empty";
        return nullptr;
    }
    // One statement is run as given; text after it that is more than blanks and comments
    // would be a second statement, which would otherwise be dropped without a word.
    sqlite3_stmt* second = nullptr;
    if (tail != nullptr && *tail != '\0') {
        const int rc = sqlite3_prepare_v2(db_, tail, -1, &second, nullptr);
        Statement owned_second(second);
        if (rc != SQLITE_OK || owned_second != nullptr) {
            error = "the text holds more than one SQL statement; only one is run";
            return nullptr;
        }
    }
    // The index table is only read: a statement that would change the database is not run.
    if (!sqlite3_stmt_readonly(stmt.get())) {
        error = "the statement would change the database; statements on MNDC only read it";
        return nullptr;
    }
    Columns cols;
    if (!find_columns(stmt.get(), cols, error)) {
        return nullptr;
    }
    return std::make_unique<SqliteCursor>(db_, std::move(stmt), cols);
}

} // namespace trelm::refhost
