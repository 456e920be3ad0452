// floor-lean on SQLite: the same kind of database work as a run, on a minimal schema of its own
// instead of the payroll schema: the loans read in key order (1,000 at a time), the row of each
// loan that the run rewrites updated with the VLR_K the run leaves in it, the run's lines
// inserted (3 or 4 a loan), in one transaction, every statement prepared once. It reads none of
// the run's other inputs and stores nothing beside the lines: the least a run of these loans
// could cost on SQLite, whatever its schema. The minimal database is made beside the payroll
// database before the clock starts (its loans copied from MSP) and removed at the end; it is
// kept in write-ahead-log mode, as the payroll database is.
#include "floor_sqlite.h"
#include "measured_section.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace trelm::bench {
namespace {

class LeanDb {
  public:
    explicit LeanDb(const std::string& path) : path_(path) {
        std::remove(path.c_str());
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            fail("open");
    }
    ~LeanDb() {
        sqlite3_close_v2(db_);
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path_ + suffix).c_str());
    }
    LeanDb(const LeanDb&) = delete;
    LeanDb& operator=(const LeanDb&) = delete;

    void exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) fail(sql);
        return stmt;
    }
    void done(sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE) fail(sqlite3_sql(stmt));
        sqlite3_reset(stmt);
    }
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(what + ": " + sqlite3_errmsg(db_)); }

  private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

struct Stmt {
    explicit Stmt(sqlite3_stmt* s) : stmt(s) {}
    ~Stmt() { sqlite3_finalize(stmt); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* stmt;
};

// The SQL string literal of a text (for ATTACH, which takes no parameter here).
std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

} // namespace

int floor_lean_sqlite(const std::string& path, const Reference& reference) {
    LeanDb db(path + ".lean");
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("CREATE TABLE loans (id TEXT PRIMARY KEY, employee TEXT, k REAL)");
    db.exec("CREATE TABLE lines (run INTEGER, loan TEXT, line_no INTEGER, employee TEXT, concept TEXT, value REAL, origin TEXT, factor REAL)");
    db.exec("ATTACH " + literal(path) + " AS payroll");
    db.exec("INSERT INTO loans SELECT N_PRESTAMO, EMPLEADO, VLR_K FROM payroll.MSP ORDER BY N_PRESTAMO");
    db.exec("DETACH payroll");

    constexpr int kBatch = 1000;
    Stmt first(db.prepare("SELECT rowid, id, employee, k FROM loans ORDER BY id LIMIT ?"));
    Stmt after(db.prepare("SELECT rowid, id, employee, k FROM loans WHERE id > ? ORDER BY id LIMIT ?"));
    Stmt update(db.prepare("UPDATE loans SET k = ? WHERE rowid = ?"));
    Stmt insert(db.prepare("INSERT INTO lines VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    struct Loan {
        sqlite3_int64 rowid;
        std::string key, employee;
        double k;
    };
    std::vector<Loan> batch(kBatch);

    MeasuredSection section;
    long loans = 0, entries = 0, rewrites = 0;
    std::size_t next_lines = 0, next_vlr_k = 0, next_rewritten = 0;
    db.exec("BEGIN IMMEDIATE");
    sqlite3_bind_int64(insert.stmt, 1, 1);
    for (sqlite3_stmt* page = first.stmt;; page = after.stmt) {
        if (page == after.stmt) {
            const std::string& back = batch[kBatch - 1].key;
            sqlite3_bind_text(after.stmt, 1, back.data(), static_cast<int>(back.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(after.stmt, 2, kBatch);
        } else {
            sqlite3_bind_int(first.stmt, 1, kBatch);
        }
        int filled = 0;
        while (sqlite3_step(page) == SQLITE_ROW) {
            Loan& l = batch[static_cast<std::size_t>(filled++)];
            l.rowid = sqlite3_column_int64(page, 0);
            l.key.assign(reinterpret_cast<const char*>(sqlite3_column_text(page, 1)), static_cast<std::size_t>(sqlite3_column_bytes(page, 1)));
            l.employee.assign(reinterpret_cast<const char*>(sqlite3_column_text(page, 2)),
                              static_cast<std::size_t>(sqlite3_column_bytes(page, 2)));
            l.k = sqlite3_column_double(page, 3);
        }
        sqlite3_reset(page);
        for (int i = 0; i < filled; ++i) {
            const Loan& l = batch[static_cast<std::size_t>(i)];
            ++loans;
            const LoanLines* own = reference.lines_of(l.key, next_lines);
            const double k = reference.vlr_k_after(l.key, l.k, next_vlr_k);
            if (reference.rewritten(l.key, next_rewritten)) {
                sqlite3_bind_double(update.stmt, 1, k);
                sqlite3_bind_int64(update.stmt, 2, l.rowid);
                db.done(update.stmt);
                ++rewrites;
            }
            if (!own) continue;
            for (std::size_t n = own->begin; n < own->end; ++n) {
                const payroll::PostedLine& line = reference.lines[n];
                sqlite3_bind_text(insert.stmt, 2, l.key.data(), static_cast<int>(l.key.size()), SQLITE_STATIC);
                sqlite3_bind_int(insert.stmt, 3, line.line_no);
                sqlite3_bind_text(insert.stmt, 4, l.employee.data(), static_cast<int>(l.employee.size()), SQLITE_STATIC);
                sqlite3_bind_text(insert.stmt, 5, line.concepto.data(), static_cast<int>(line.concepto.size()), SQLITE_STATIC);
                sqlite3_bind_double(insert.stmt, 6, line.valor);
                sqlite3_bind_text(insert.stmt, 7, line.origen.data(), static_cast<int>(line.origen.size()), SQLITE_STATIC);
                sqlite3_bind_double(insert.stmt, 8, line.factor);
                db.done(insert.stmt);
                ++entries;
            }
        }
        if (filled < kBatch) break;
    }
    db.exec("COMMIT");
    const double seconds = section.seconds();
    print_floor("lean", loans, seconds, std::to_string(entries) + " lines, " + std::to_string(rewrites) + " loan rows updated, minimal schema");
    return 0;
}

} // namespace trelm::bench
