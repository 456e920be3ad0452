/*
 * Checks each MNDC statement twice over before handing it to the real back end. CheckedIndex::run
 * takes the origin out of the statement text, runs the statement as issued and runs a second
 * SELECT with that origin bound as a value, then compares the two row sets. Any mismatch goes to
 * violation, so only a statement that passed reaches inner_. expected_statement and
 * statement_origin are inverses built on the same two constants, which keeps the building and
 * parsing of the form in step.
 */
#include "fuzz/checked_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/violation.h"

namespace trelm::fuzz {
namespace {

// The match against these constants is byte for byte, so the doubled spaces are part of the form.
constexpr std::string_view kSelect = "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = ";
constexpr std::string_view kOrder = " ORDER BY MNDC.FECHA";

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// One result row: each column as its SQLite type followed by its exact bytes (a REAL's and an
// INTEGER's bits, a TEXT's or BLOB's bytes), so rows compare equal only when identical.
using Row = std::vector<std::string>;

// The leading type digit keeps values of different types apart even when their bytes agree. An
// INTEGER 7 becomes '1' and its eight raw bytes; a NULL becomes just '5'. The type is read first
// because SQLite leaves it undefined once a column has been converted.
std::string cell(sqlite3_stmt* stmt, int col) {
    const int type = sqlite3_column_type(stmt, col);
    std::string out(1, static_cast<char>('0' + type));
    switch (type) {
    case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(stmt, col);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
    }
    case SQLITE_FLOAT: {
        const double v = sqlite3_column_double(stmt, col);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const void* p = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt, col))
                                            : sqlite3_column_blob(stmt, col);
        const int n = sqlite3_column_bytes(stmt, col);
        // SQLite answers a null pointer for a zero-length BLOB, so that cell keeps only its type
        // digit.
        if (p != nullptr) out.append(static_cast<const char*>(p), static_cast<std::size_t>(n));
        break;
    }
    default:
        break;
    }
    return out;
}

// Every row of a prepared statement, sorted: the order of rows that share a FECHA is the back
// end's, so only the multiset is compared.
std::vector<Row> sorted_rows(sqlite3* db, sqlite3_stmt* stmt, std::string_view what) {
    // Cells are copied out row by row because the next sqlite3_step invalidates the column
    // pointers.
    std::vector<Row> rows;
    int rc = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) row.push_back(cell(stmt, c));
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        violation(std::string(what) + " failed on SQLite: " + sqlite3_errmsg(db));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// SQLite compiles only the first statement in the text, and the null tail argument means anything
// after it goes unnoticed here. For the module's statement, the form check in run has already
// ruled out a second one.
Statement prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        violation("the statement '" + shown(sql) + "' does not prepare on SQLite: " + sqlite3_errmsg(db));
    }
    return Statement(raw);
}

} // namespace

// An origin O'B is written as the literal 'O''B'.
std::string expected_statement(std::string_view origin) {
    std::string s(kSelect);
    s += '\'';
    for (const char c : origin) {
        s += c;
        if (c == '\'') s += '\'';
    }
    s += '\'';
    s += kOrder;
    return s;
}

std::optional<std::string> statement_origin(std::string_view statement) {
    // The extra 2 is room for the opening and closing quotes. It stops prefix and suffix from
    // overlapping and guarantees that front() and back() below are two different characters, so a
    // lone quote is refused.
    if (statement.size() < kSelect.size() + kOrder.size() + 2 || !statement.starts_with(kSelect) ||
        !statement.ends_with(kOrder)) {
        return std::nullopt;
    }
    const std::string_view literal =
        statement.substr(kSelect.size(), statement.size() - kSelect.size() - kOrder.size());
    if (literal.front() != '\'' || literal.back() != '\'') return std::nullopt;
    std::string origin;
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        // Quotes must come in pairs, and each pair yields one quote: O''B gives O'B, while O'B or
        // a trailing single quote is refused.
        if (inner[i] == '\'') {
            if (i + 1 >= inner.size() || inner[i + 1] != '\'') return std::nullopt; // a quote that ends the literal early
            ++i;
        }
        origin += inner[i];
    }
    return origin;
}

std::unique_ptr<refhost::IndexCursor> CheckedIndex::run(const std::string& statement, std::string& error) {
    const std::optional<std::string> origin = statement_origin(statement);
    if (!origin) {
        violation("statement on MNDC not of the form the module builds: '" + shown(statement) + "'");
    }
    const Statement as_issued = prepare(db_, statement);
    const std::vector<Row> selected = sorted_rows(db_, as_issued.get(), "the module's statement");

    const Statement by_value = prepare(db_, "SELECT * FROM MNDC WHERE ORIGEN = ?1 ORDER BY FECHA");
    // The length is passed explicitly, and SQLITE_TRANSIENT makes SQLite take its own copy of the
    // text.
    sqlite3_bind_text64(by_value.get(), 1, origin->data(), origin->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    const std::vector<Row> wanted = sorted_rows(db_, by_value.get(), "the parameterised SELECT");
    if (selected != wanted) {
        violation("the statement '" + shown(statement) + "' selects " + std::to_string(selected.size()) +
                  " rows, the origin '" + shown(*origin) + "' has " + std::to_string(wanted.size()) +
                  (selected.size() == wanted.size() ? " (other rows)" : ""));
    }
    // The module gets a fresh cursor; the rows stepped through for the check are not taken from
    // it.
    return inner_.run(statement, error);
}

} // namespace trelm::fuzz
