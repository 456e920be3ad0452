#include "db/sqlite_connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/hint_text.h"
#include "db/schema_version.h"

namespace trelm::db {
namespace {

// How long a second writer waits for the first one before it gives up.
constexpr int kBusyTimeoutMs = 10000;

// What a command is told when another connection holds the write lock past the wait.
std::string busy_message(const std::string& path) {
    return path + ": the database is busy with another writer (a run or an import); try again when it has finished";
}

bool is_busy(sqlite3* db) { return (sqlite3_extended_errcode(db) & 0xFF) == SQLITE_BUSY; }

// A value of the current row as the statement holds it, its text not copied.
inline ValueView view_of_value(sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_value_int64(value));
    case SQLITE_FLOAT: return sqlite3_value_double(value);
    case SQLITE_NULL: return std::monostate{};
    default: {
        // Text, and blobs read as their bytes.
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
        int size = sqlite3_value_bytes(value);
        return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(size));
    }
    }
}

class SqliteStatement final : public Statement {
  public:
    // One text buffer for each parameter, made once: SQLite keeps pointers into them, so they
    // never move (a short text lives inside its std::string).
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt, const std::string& path)
        : db_(db), stmt_(stmt), path_(path), texts_(static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt))), bound_(texts_.size()) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int index, const Value& value) override {
        switch (value.index()) {
        case 0:
            bound_[slot(index)] = Bound{};
            check_bind(sqlite3_bind_null(stmt_, index), index);
            break;
        case 1: bind_integer(index, std::get<std::int64_t>(value)); break;
        case 2: bind_real(index, std::get<double>(value)); break;
        case 3: bind_text(index, std::get<std::string>(value)); break;
        }
    }
    void bind_text_in_place(int index, std::string_view value) override { bind_static_text(index, value.data(), value.size()); }
    ValueView bound(int index) const override {
        const Bound& value = bound_[slot(index)];
        switch (value.kind) {
        case BoundKind::integer: return static_cast<std::int64_t>(value.number);
        case BoundKind::real: {
            double real = 0;
            std::memcpy(&real, &value.number, sizeof real);
            return real;
        }
        case BoundKind::text: return std::string_view(value.text, value.size);
        case BoundKind::none: break;
        }
        return std::monostate{};
    }
    int parameter_count() const override { return static_cast<int>(texts_.size()); }
    void bind_integer(int index, std::int64_t value) override {
        Bound& bound = bound_[slot(index)];
        if (bound.kind == BoundKind::integer && bound.number == static_cast<std::uint64_t>(value)) return;
        bound = Bound{}; // a binding that fails leaves the parameter unbound
        check_bind(sqlite3_bind_int64(stmt_, index, value), index);
        bound = Bound{BoundKind::integer, static_cast<std::uint64_t>(value)};
    }
    void bind_real(int index, double value) override {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        Bound& bound = bound_[slot(index)];
        if (bound.kind == BoundKind::real && bound.number == bits) return;
        bound = Bound{};
        check_bind(sqlite3_bind_double(stmt_, index, value), index);
        bound = Bound{BoundKind::real, bits};
    }
    // The text is copied into the statement's own buffer for that parameter, which SQLite then
    // reads in place: a buffer is reused from one run to the next, so that binding a text does
    // not allocate on every row as SQLite's own copy would.
    void bind_text(int index, std::string_view value) override {
        std::string& text = texts_[slot(index)];
        // A text of the length held before (a loan number, a concept code) is copied over it:
        // the buffer stays where SQLite reads it, and the copy costs only its bytes.
        if (text.size() == value.size())
            std::copy(value.begin(), value.end(), text.begin()); // an empty view may have no data
        else
            text.assign(value);
        bind_static_text(index, text.data(), text.size());
    }

    bool step() override {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) {
            changes_ = sqlite3_changes64(db_);
            return false;
        }
        sqlite3_reset(stmt_);
        fail("");
    }

    void reset() override { sqlite3_reset(stmt_); }

    int column_count() const override { return sqlite3_column_count(stmt_); }

    std::string column_name(int column) const override {
        const char* name = sqlite3_column_name(stmt_, column);
        return name ? name : "";
    }

    Value column(int column) const override { return value_of(column_view(column)); }

    // The column is looked up once, and its type and contents read from its value: each of
    // the statement's column accessors would look it up again. (SQLite calls that use of the
    // value not thread-safe: a connection and its statements are used by one thread at a time.)
    ValueView column_view(int column) const override { return view_of_value(sqlite3_column_value(stmt_, column)); }

    void column_views(std::span<ValueView> values) const override {
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = view_of_value(sqlite3_column_value(stmt_, static_cast<int>(i)));
    }

    bool is_blob(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_BLOB; }

    std::int64_t affected_rows() const override { return changes_; }

  private:
    // What a parameter was last bound to. SQLite keeps a binding from one run of the statement
    // to the next, and reads a text bound in place (SQLITE_STATIC) from its bytes when the
    // statement runs, not when it is bound: binding the same number again, or a text at the
    // same address with the same length, would change nothing, so it is not done. A row writer
    // that binds every column of every row then costs SQLite's binding only for the values
    // that change (the run's id, a loan's number and employee stay bound over its lines).
    enum class BoundKind { none, integer, real, text };
    struct Bound {
        BoundKind kind = BoundKind::none;
        std::uint64_t number = 0; // an integer's value, a real's bits
        const char* text = nullptr;
        std::size_t size = 0;
    };

    // The 0-based slot of a 1-based parameter index; throws for an index out of range.
    std::size_t slot(int index) const {
        if (index < 1 || static_cast<std::size_t>(index) > bound_.size()) check_bind(SQLITE_RANGE, index);
        return static_cast<std::size_t>(index - 1);
    }
    void bind_static_text(int index, const char* text, std::size_t size) {
        Bound& bound = bound_[slot(index)];
        if (bound.kind == BoundKind::text && bound.text == text && bound.size == size) return;
        bound = Bound{};
        check_bind(sqlite3_bind_text(stmt_, index, text, static_cast<int>(size), SQLITE_STATIC), index);
        bound = Bound{BoundKind::text, 0, text, size};
    }
    void check_bind(int rc, int index) const {
        if (rc != SQLITE_OK) fail("cannot bind parameter " + std::to_string(index));
    }

    [[noreturn]] void fail(const std::string& what) const {
        if (is_busy(db_)) throw base::Error(base::ErrorKind::busy, busy_message(path_));
        std::string message = sqlite3_errmsg(db_);
        const char* sql = sqlite3_sql(stmt_);
        throw base::Error(base::ErrorKind::database, (what.empty() ? "" : what + ": ") + message + " (in: " + (sql ? sql : "") + ")");
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    std::string path_;
    std::int64_t changes_ = 0;
    std::vector<std::string> texts_; // the texts bound, by parameter (index - 1); never resized
    std::vector<Bound> bound_;       // what each parameter is bound to, by parameter (index - 1)
};

// An SQLite handle just opened, and how far it got.
struct Handle {
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;  // SQLite's extended code of the failure, SQLITE_OK when the file was read
    bool opened = false; // the open itself succeeded (a failure came at the first read)
};

// Opens name with flags and reads the file's header: SQLite reads it lazily, and a file that
// is not a database, or cannot be read here, is then reported at the open rather than at the
// first statement.
Handle open_handle(const std::string& name, int flags) {
    Handle handle;
    handle.rc = sqlite3_open_v2(name.c_str(), &handle.db, flags, nullptr);
    if (handle.rc != SQLITE_OK) {
        handle.rc = handle.db ? sqlite3_extended_errcode(handle.db) : handle.rc;
        return handle;
    }
    handle.opened = true;
    sqlite3_busy_timeout(handle.db, kBusyTimeoutMs);
    if (sqlite3_exec(handle.db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
        handle.rc = sqlite3_extended_errcode(handle.db);
    return handle;
}

class SqliteConnection final : public Connection {
  public:
    SqliteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteConnection() override { sqlite3_close_v2(db_); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    void exec(std::string_view sql) override {
        std::string text(sql);
        char* error = nullptr;
        if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(db_);
            sqlite3_free(error);
            if (is_busy(db_)) throw base::Error(base::ErrorKind::busy, busy_message(path_));
            throw base::Error(base::ErrorKind::database, path_ + ": " + message);
        }
    }

    std::unique_ptr<Statement> prepare(std::string_view sql) override {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
            std::string message = sqlite3_errmsg(db_);
            sqlite3_finalize(stmt);
            throw base::Error(base::ErrorKind::database, path_ + ": " + message + " (in: " + std::string(sql) + ")");
        }
        return std::make_unique<SqliteStatement>(db_, stmt, path_);
    }

    // The first write transaction puts the file in write-ahead-log mode: only then, since a
    // command writes only once it has checked that the file is a payroll database, so that a
    // file it refuses keeps every byte (the journal mode is written into the file's header).
    void begin() override {
        if (!write_ahead_log_) write_ahead_log_ = use_write_ahead_log();
        exec("BEGIN IMMEDIATE"); // another writer past the wait: busy_message
    }
    void commit() override { exec("COMMIT"); }
    void rollback() override {
        if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
    }

    // BEGIN IMMEDIATE already holds the database's one write lock.
    void lock_in_transaction(int, const std::string&) override {}

    // SQLite's busy handler: tells the first try of each wait, then sleeps between tries until
    // kBusyTimeoutMs have gone by (0: give up, and the statement fails as busy).
    static int on_busy(void* self, int tries) {
        auto* connection = static_cast<SqliteConnection*>(self);
        if (tries == 0) {
            connection->busy_since_ = std::chrono::steady_clock::now();
            connection->tell_wait("another writer of " + connection->path_ + " (a run, an import, a void or a prune)");
        }
        if (std::chrono::steady_clock::now() - connection->busy_since_ >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
        sqlite3_sleep(tries < 10 ? 5 * (tries + 1) : 50);
        return 1;
    }

    bool has_table(std::string_view table) override {
        auto statement = prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE");
        statement->bind(1, std::string(table));
        return statement->step();
    }

    std::vector<std::string> table_columns(std::string_view table) override {
        auto statement = prepare("SELECT name FROM pragma_table_info(?)");
        statement->bind(1, std::string(table));
        std::vector<std::string> names;
        while (statement->step()) names.push_back(std::get<std::string>(statement->column(0)));
        return names;
    }

    bool has_unique_index(std::string_view table, const std::vector<std::string>& columns) override {
        auto indexes = prepare("SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 1 AND partial = 0");
        indexes->bind(1, std::string(table));
        while (indexes->step()) {
            auto parts = prepare("SELECT name FROM pragma_index_info(?)");
            parts->bind(1, std::get<std::string>(indexes->column(0)));
            std::vector<std::string> names;
            while (parts->step()) {
                Value name = parts->column(0);
                if (!std::holds_alternative<std::string>(name)) {
                    names.clear(); // an index on an expression
                    break;
                }
                names.push_back(std::get<std::string>(name));
            }
            if (same_column_set(names, columns)) return true;
        }
        return false;
    }

    bool is_empty() override { return integer_of("SELECT count(*) FROM sqlite_master") == 0; }

    SchemaMark schema_mark() override {
        SchemaMark mark;
        const std::int64_t application = integer_of("PRAGMA application_id");
        if (application == 0) return mark;
        if (application != kSqliteApplicationId) {
            char shown[64];
            std::snprintf(shown, sizeof shown, "SQLite application_id 0x%08llX",
                          static_cast<unsigned long long>(application) & 0xFFFFFFFFull);
            mark.foreign = true;
            mark.shown = shown;
            return mark;
        }
        const std::int64_t version = integer_of("PRAGMA user_version");
        if (version < 1)
            throw base::Error(base::ErrorKind::bad_input, path_ + ": the payroll database's mark is damaged (user_version " +
                                                              std::to_string(version) + ", expected 1 or more)");
        mark.version = static_cast<int>(version);
        return mark;
    }

    void set_schema_version(int version) override {
        exec("PRAGMA application_id = " + std::to_string(kSqliteApplicationId) + "; PRAGMA user_version = " + std::to_string(version));
    }

    sqlite3* handle() const { return db_; }

    std::string describe() const override { return path_; }

    Dialect dialect() const override { return Dialect::sqlite; }

    // A read-only connection to the same file, its read transaction begun at once: in
    // write-ahead-log mode it reads the last committed state, which the write lock this
    // connection holds keeps as it is until the commit. A trigger could make a write of the
    // transaction change rows the reader reads, so a database with any has no reader.
    std::unique_ptr<Connection> open_snapshot_reader() override {
        if (!write_ahead_log_ || sqlite3_get_autocommit(db_) || path_.empty() || path_ == ":memory:") return nullptr;
        if (integer_of("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'") != 0) return nullptr;
        Handle handle = open_handle(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        if (handle.rc != SQLITE_OK) {
            const std::string message = handle.db ? sqlite3_errmsg(handle.db) : sqlite3_errstr(handle.rc);
            sqlite3_close_v2(handle.db);
            throw base::Error(base::ErrorKind::database, path_ + ": cannot open the database again for reading (" + message + ")");
        }
        auto reader = std::make_unique<SqliteConnection>(handle.db, path_);
        reader->exec("PRAGMA query_only = ON");
        reader->exec("BEGIN");
        reader->integer_of("SELECT count(*) FROM sqlite_master");
        return reader;
    }

    std::unique_ptr<Connection> open_reader() override {
        const char* file = sqlite3_db_filename(db_, "main");
        if (sqlite3_get_autocommit(db_) == 0 || file == nullptr || *file == '\0') return nullptr;
        return open_sqlite(path_, OpenMode::read_only);
    }

    // A table made WITHOUT ROWID (not by trelm init) has no rowid column to select.
    bool has_rowid(std::string_view table) override {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = "SELECT rowid FROM \"" + std::string(table) + "\" LIMIT 0";
        const bool ok = table.find('"') == std::string_view::npos &&
                        sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) == SQLITE_OK;
        sqlite3_finalize(stmt);
        return ok;
    }

  private:
    // Puts the file in write-ahead-log mode (it stays so), so that readers read the last
    // committed state while a run writes; answers whether it is in that mode now. A file that
    // another connection holds open in the rollback journal's mode cannot change now: it keeps
    // that mode until a later writer.
    bool use_write_ahead_log() {
        if (text_of("PRAGMA journal_mode") == "wal") return true;
        try {
            return text_of("PRAGMA journal_mode = WAL") == "wal";
        } catch (const base::Error&) {
            return false;
        }
    }

    std::string text_of(const char* sql) {
        auto statement = prepare(sql);
        if (!statement->step()) return "";
        Value value = statement->column(0);
        return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "";
    }

    std::int64_t integer_of(const char* sql) {
        auto statement = prepare(sql);
        if (!statement->step()) return 0;
        Value value = statement->column(0);
        return std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value) : 0;
    }

    std::chrono::steady_clock::time_point busy_since_{}; // when the wait on_busy tells began
    sqlite3* db_;
    std::string path_;
    bool write_ahead_log_ = false; // the file is known to be in write-ahead-log mode
};

// SQLite keeps memory statistics for the whole process unless told not to before it starts:
// the run does not use them, and keeping them costs a lock and a count on every allocation.
// The setting can be made only before SQLite is initialized, so it is made at the first open
// of a payroll database; when something in the process started SQLite before (a test that
// opened an in-memory database first), it stays as it was, which changes nothing but speed.
void configure_sqlite_once() {
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

// Whether a read-only connection failed because the index of the write-ahead log (the file
// DB-shm) can be neither opened nor made beside the database: a folder it may not write to.
bool log_index_out_of_reach(int rc) {
    return rc == SQLITE_READONLY_DIRECTORY || rc == SQLITE_READONLY_CANTINIT || (rc & 0xFF) == SQLITE_CANTOPEN;
}

// Whether no committed change waits in the write-ahead log beside path (DB-wal): there is no
// log, or an empty one. The database file then holds every committed change.
bool no_change_in_log(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path log = path + "-wal";
    if (!std::filesystem::exists(log, ec)) return !ec;
    return std::filesystem::file_size(log, ec) == 0 && !ec;
}

// The URI that opens path read-only as an immutable file: SQLite then reads the file as it
// lies, without locks and without the log's index. Every byte outside letters, digits and
// "/._~-" is percent-encoded, and the path made absolute behind an empty authority.
std::string immutable_uri(const std::string& path) {
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(path, ec).string();
    std::string uri = "file://";
    for (unsigned char c : ec ? path : absolute) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '~' || c == '-') {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri + "?mode=ro&immutable=1";
}

// Opens path for a command that only reads. Read-only, so that it needs no write access to
// the file or its folder (a database on read-only media, an archive). Two cases need more:
// - a rollback journal left by a writer that died must be rolled back before the file can be
//   read, which only a connection that may write can do: it is opened so, when it may be;
// - a database in write-ahead-log mode is read through the log's index (DB-shm), which a
//   read-only folder cannot hold. When the log holds no change (it was checkpointed, as the
//   last connection to close does), the file is read as immutable; when it holds changes, they
//   cannot be read here, and the open fails saying so.
Handle open_for_reading(const std::string& path) {
    constexpr int kReadOnly = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    Handle handle = open_handle(path, kReadOnly);
    if (handle.rc == SQLITE_READONLY_ROLLBACK) {
        sqlite3_close_v2(handle.db);
        handle = open_handle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    } else if (handle.opened && log_index_out_of_reach(handle.rc)) {
        if (!no_change_in_log(path)) {
            sqlite3_close_v2(handle.db);
            throw base::Error(base::ErrorKind::database,
                              path + ": cannot read the payroll database here: its write-ahead log (" + path +
                                  "-wal) holds changes, which are read through an index file (" + path +
                                  "-shm) that cannot be made in this folder; open it once where the folder may be written (that folds "
                                  "the log into the database), or copy both files there");
        }
        sqlite3_close_v2(handle.db);
        handle = open_handle(immutable_uri(path), kReadOnly | SQLITE_OPEN_URI);
    }
    return handle;
}

} // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& path, OpenMode mode) {
    configure_sqlite_once();
    // A connection is used by one thread at a time (connection.h): SQLite's own locking of
    // every call on it is not needed.
    Handle handle;
    if (mode == OpenMode::read_only) {
        handle = open_for_reading(path);
    } else {
        handle = open_handle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (mode == OpenMode::create ? SQLITE_OPEN_CREATE : 0));
    }
    if (handle.rc != SQLITE_OK) {
        const std::string message = handle.db ? sqlite3_errmsg(handle.db) : sqlite3_errstr(handle.rc);
        sqlite3_close_v2(handle.db);
        if (!handle.opened && (handle.rc & 0xFF) == SQLITE_CANTOPEN && mode != OpenMode::create)
            throw base::Error(base::ErrorKind::bad_input, path + ": cannot open the payroll database (" + message +
                                                              "); create one with `trelm init " + base::shell_quoted(path) + "`");
        if ((handle.rc & 0xFF) == SQLITE_NOTADB)
            throw base::Error(base::ErrorKind::bad_input, path + ": not a payroll database (the file is not an SQLite database)");
        if ((handle.rc & 0xFF) == SQLITE_BUSY) throw base::Error(base::ErrorKind::busy, busy_message(path));
        throw base::Error(base::ErrorKind::database, path + ": cannot open the database (" + message + ")");
    }
    auto connection = std::make_unique<SqliteConnection>(handle.db, path);
    // From here on a wait for another writer is told (on_busy); opening waited as SQLite does.
    sqlite3_busy_handler(handle.db, &SqliteConnection::on_busy, connection.get());
    connection->exec("PRAGMA foreign_keys = ON");
    if (mode == OpenMode::read_only) connection->exec("PRAGMA query_only = ON");
    return connection;
}

sqlite3* sqlite_handle(Connection& connection) {
    auto* sqlite = dynamic_cast<SqliteConnection*>(&connection);
    return sqlite != nullptr ? sqlite->handle() : nullptr;
}

} // namespace trelm::db
