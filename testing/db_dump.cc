#include "testing/db_dump.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace trelm::testing {
namespace {

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Db = std::unique_ptr<sqlite3, Closer>;
using Stmt = std::unique_ptr<sqlite3_stmt, Finalizer>;

Db open(const std::filesystem::path& path) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Db db(raw);
    if (rc != SQLITE_OK) {
        throw std::runtime_error(path.string() + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    sqlite3_busy_timeout(raw, 10000);
    return db;
}

Stmt prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    }
    return Stmt(raw);
}

std::string value_text(sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_NULL:
        return "NULL";
    case SQLITE_INTEGER:
        return "i:" + std::to_string(sqlite3_column_int64(stmt, col));
    case SQLITE_FLOAT: {
        char text[40];
        std::snprintf(text, sizeof text, "r:%.17g", sqlite3_column_double(stmt, col));
        return text;
    }
    default: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, col));
        const int n = sqlite3_column_bytes(stmt, col);
        return "t:'" + std::string(p != nullptr ? p : "", static_cast<std::size_t>(n)) + "'";
    }
    }
}

// Every row of a statement, one line each.
void dump_rows(sqlite3* db, const std::string& sql, const std::set<std::string>& masked, std::string& out) {
    Stmt stmt = prepare(db, sql);
    std::vector<bool> hidden;
    for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
        hidden.push_back(masked.count(sqlite3_column_name(stmt.get(), c)) != 0);
    }
    int rc = 0;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
            out += c == 0 ? "  " : " | ";
            out += hidden[static_cast<std::size_t>(c)] ? "*" : value_text(stmt.get(), c);
        }
        out += '\n';
    }
    if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
}

} // namespace

std::string dump_database(const std::filesystem::path& path, const std::set<std::string>& masked) {
    Db db = open(path);
    std::string out;
    dump_rows(db.get(), "SELECT type, name, sql FROM sqlite_master ORDER BY type, name", {}, out);
    std::vector<std::string> tables;
    {
        Stmt stmt = prepare(db.get(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
        }
    }
    for (const std::string& table : tables) {
        out += "table " + table + "\n";
        // A table without rowid is read in the order of its key, the one it keeps its rows in.
        sqlite3_stmt* probe = nullptr;
        const std::string by_rowid = "SELECT rowid FROM \"" + table + "\" LIMIT 0";
        const bool has_rowid = sqlite3_prepare_v2(db.get(), by_rowid.c_str(), -1, &probe, nullptr) == SQLITE_OK;
        sqlite3_finalize(probe);
        dump_rows(db.get(), "SELECT * FROM \"" + table + "\"" + (has_rowid ? " ORDER BY rowid" : ""), masked, out);
    }
    return out;
}

std::string query_text(const std::filesystem::path& path, const std::string& sql) {
    Db db = open(path);
    Stmt stmt = prepare(db.get(), sql);
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return "";
    if (rc != SQLITE_ROW) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db.get()));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    return text != nullptr ? text : "";
}

void exec_sql(const std::filesystem::path& path, const std::string& sql) {
    Db db = open(path);
    char* message = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string why = message != nullptr ? message : sqlite3_errmsg(db.get());
        sqlite3_free(message);
        throw std::runtime_error(sql + ": " + why);
    }
}

} // namespace trelm::testing
