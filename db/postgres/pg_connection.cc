#include "db/postgres/pg_connection.h"

#include <cstdio>
#include <string_view>

#include "base/error.h"
#include "db/pg_target.h"
#include "db/postgres/pg_bulk.h"
#include "db/postgres/pg_link.h"
#include "db/postgres/pg_statement.h"
#include "db/schema_version.h"

namespace trelm::db {
namespace {

// How long a second writer waits for the first one before it gives up, as on SQLite.
constexpr const char* kLockWait = "10s";

// Advisory locks are keyed by two numbers: the first names the schema that holds the payroll
// tables, so that databases in different schemas of one server do not wait for each other;
// the second is 0 for the write lock and the key given for a lock_in_transaction.
std::string advisory_lock_sql(int key) {
    return std::string("SET LOCAL lock_timeout = '") + kLockWait +
           "'; SELECT pg_advisory_xact_lock(hashtext(coalesce(current_schema(), '')), " + std::to_string(key) +
           "); SET LOCAL lock_timeout TO DEFAULT";
}

// The write lock's key (advisory_lock_sql's numbers for key 0).
constexpr const char* kWriteLockKey = "hashtext(coalesce(current_schema(), '')), 0";

// A name as PostgreSQL reads it unquoted: folded to lower case.
std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

class PgConnection final : public Connection {
  public:
    explicit PgConnection(std::shared_ptr<PgLink> link) : link_(std::move(link)) {}

    void exec(std::string_view sql) override { link_->exec(std::string(sql)); }

    std::unique_ptr<Statement> prepare(std::string_view sql) override { return prepare_pg_statement(link_, sql); }

    std::unique_ptr<RowWriter> insert_rows(std::string_view table, const std::vector<std::string>& columns) override {
        return pg_insert_rows(link_, table, columns);
    }
    std::unique_ptr<RowWriter> update_rows(std::string_view table, const std::vector<std::string>& columns,
                                           const std::vector<std::string>& key_columns) override {
        return pg_update_rows(link_, table, columns, key_columns);
    }

    void begin() override {
        link_->claim();
        if (link_->in_transaction())
            throw base::Error(base::ErrorKind::internal, describe() + ": a transaction is already open on this connection");
        // The write lock is the session's, taken before the transaction begins: the
        // transaction's snapshot is then taken once the writer before it has committed, so it
        // sees what that writer wrote.
        take_lock(std::string("SELECT pg_try_advisory_lock(") + kWriteLockKey + ")",
                  std::string("SET lock_timeout = '") + kLockWait + "'; SELECT pg_advisory_lock(" + kWriteLockKey + ")", 0,
                  "the database is busy with another writer (a run or an import); try again when it has finished");
        write_locked_ = true;
        try {
            link_->exec("SET lock_timeout TO DEFAULT");
            link_->exec("BEGIN ISOLATION LEVEL REPEATABLE READ");
        } catch (...) {
            release_write_lock();
            throw;
        }
    }

    void commit() override {
        WriteLockRelease release{*this};
        link_->claim();
        if (link_->lost())
            throw base::Error(base::ErrorKind::database,
                              describe() + ": the connection to the database server was lost before the commit; the server "
                                           "rolled the transaction back and nothing of it was written");
        PgResult result(PQexec(link_->conn(), "COMMIT"));
        if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
            if (link_->gone(result.get()))
                throw base::Error(base::ErrorKind::outcome_unknown,
                                  describe() + ": the connection to the database server was lost while committing (" +
                                      link_->error_text(result.get()) +
                                      "); the server may or may not have committed the transaction: look before doing it again");
            link_->fail(result.get(), "COMMIT");
        }
        // The server answers a COMMIT of a transaction in which a statement failed with a
        // rollback, and says so only in the command tag.
        if (std::string_view(PQcmdStatus(result.get())) != "COMMIT")
            throw base::Error(base::ErrorKind::database,
                              describe() + ": the transaction was not committed: a statement in it had failed, so the server "
                                           "rolled it back and nothing of it was written");
    }

    void rollback() override {
        WriteLockRelease release{*this};
        link_->claim();
        if (link_->in_transaction()) link_->exec("ROLLBACK");
    }

    void lock_in_transaction(int key, const std::string& busy) override {
        link_->claim();
        if (!link_->in_transaction())
            throw base::Error(base::ErrorKind::internal, describe() + ": internal error: a lock taken outside a transaction");
        if (key < 1)
            throw base::Error(base::ErrorKind::internal,
                              describe() + ": internal error: lock key " + std::to_string(key) + " is the write lock's");
        take_lock("SELECT pg_try_advisory_xact_lock(hashtext(coalesce(current_schema(), '')), " + std::to_string(key) + ")",
                  advisory_lock_sql(key), key, busy);
    }

    const std::shared_ptr<PgLink>& link() const { return link_; }

    bool has_table(std::string_view table) override {
        auto statement = prepare("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() AND table_name = ? "
                                 "AND table_type = 'BASE TABLE'");
        statement->bind(1, folded(table));
        return statement->step();
    }

    std::vector<std::string> table_columns(std::string_view table) override {
        auto statement =
            prepare("SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() AND table_name = ? "
                    "ORDER BY ordinal_position");
        statement->bind(1, folded(table));
        std::vector<std::string> names;
        while (statement->step()) names.push_back(std::get<std::string>(statement->column(0)));
        return names;
    }

    bool has_unique_index(std::string_view table, const std::vector<std::string>& columns) override {
        auto statement =
            prepare("SELECT i.indexrelid, a.attname FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
                    "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = ANY (i.indkey) "
                    "WHERE n.nspname = current_schema() AND c.relname = ? AND i.indisunique AND i.indpred IS NULL AND i.indexprs IS NULL "
                    "ORDER BY i.indexrelid");
        statement->bind(1, folded(table));
        std::vector<std::string> names;
        Value index;
        while (statement->step()) {
            Value next = statement->column(0);
            if (next != index && same_column_set(names, columns)) return true;
            if (next != index) names.clear();
            index = next;
            names.push_back(std::get<std::string>(statement->column(1)));
        }
        return !names.empty() && same_column_set(names, columns);
    }

    bool is_empty() override {
        auto statement = prepare("SELECT 1 FROM information_schema.tables WHERE table_schema = current_schema() LIMIT 1");
        return !statement->step();
    }

    SchemaMark schema_mark() override {
        SchemaMark mark;
        if (!has_table(kPgMarkTable)) return mark;
        auto statement = prepare(std::string("SELECT SCHEMA_VERSION FROM ") + kPgMarkTable);
        std::int64_t version = 0;
        int rows = 0;
        while (statement->step()) {
            Value value = statement->column(0);
            version = std::holds_alternative<std::int64_t>(value) ? std::get<std::int64_t>(value) : 0;
            ++rows;
        }
        if (rows != 1 || version < 1 || version > 1000000)
            throw base::Error(base::ErrorKind::bad_input, describe() + ": the payroll database's mark is damaged (table " + kPgMarkTable +
                                                              " holds " + std::to_string(rows) +
                                                              " rows; expected one with a SCHEMA_VERSION of 1 or more)");
        mark.version = static_cast<int>(version);
        return mark;
    }

    void set_schema_version(int version) override {
        exec(std::string("CREATE TABLE IF NOT EXISTS ") + kPgMarkTable + " (SCHEMA_VERSION INTEGER NOT NULL); DELETE FROM " + kPgMarkTable +
             "; INSERT INTO " + kPgMarkTable + " (SCHEMA_VERSION) VALUES (" + std::to_string(version) + ")");
    }

    std::string describe() const override { return link_->shown(); }

    Dialect dialect() const override { return Dialect::postgres; }

    bool has_rowid(std::string_view) override { return false; }

  private:
    // Gives the write lock back once the transaction has ended, whichever way it ended.
    struct WriteLockRelease {
        PgConnection& connection;
        ~WriteLockRelease() { connection.release_write_lock(); }
    };
    void release_write_lock() noexcept {
        if (!write_locked_) return;
        write_locked_ = false;
        if (link_->lost()) return; // the server let go of the session's locks with it
        link_->claim();
        PgResult unlock(PQexec(link_->conn(), (std::string("SELECT pg_advisory_unlock(") + kWriteLockKey + ")").c_str()));
    }

    // Takes an advisory lock (key: the second of its numbers): at once by try_sql when it is
    // free; else tells whom it waits for and waits by sql. busy is the message when the wait
    // runs out.
    void take_lock(const std::string& try_sql, const std::string& sql, int key, const std::string& busy) {
        link_->claim();
        {
            PgResult tried(PQexec(link_->conn(), try_sql.c_str()));
            if (!tried || PQresultStatus(tried.get()) != PGRES_TUPLES_OK) link_->fail(tried.get(), "");
            if (PQntuples(tried.get()) == 1 && std::string_view(PQgetvalue(tried.get(), 0, 0)) == "t") return;
        }
        tell_wait(lock_holder(key));
        PgResult result(PQexec(link_->conn(), sql.c_str()));
        if (result && (PQresultStatus(result.get()) == PGRES_COMMAND_OK || PQresultStatus(result.get()) == PGRES_TUPLES_OK)) return;
        if (PgLink::lock_timed_out(result.get())) throw base::Error(base::ErrorKind::busy, describe() + ": " + busy);
        link_->fail(result.get(), "");
    }

    // Who holds the advisory lock of key in this schema, as the server tells: "another writer:
    // session 1234 of trelm from 10.0.0.5, connected 2024-06-30T17:02:11Z"; less when it
    // cannot tell (the session let go meanwhile, or its details are not shown to this user).
    std::string lock_holder(int key) {
        const std::string sql = "SELECT a.pid, coalesce(a.application_name, ''), coalesce(host(a.client_addr), 'this machine'), "
                                "coalesce(to_char(a.backend_start AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"'), '') "
                                "FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid WHERE l.locktype = 'advisory' AND l.granted "
                                "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
                                "AND l.classid = hashtext(coalesce(current_schema(), ''))::oid AND l.objid = " +
                                std::to_string(key) + "::oid AND l.objsubid = 2 LIMIT 1";
        PgResult holder(PQexec(link_->conn(), sql.c_str()));
        std::string whom = "another writer of " + describe();
        if (!holder || PQresultStatus(holder.get()) != PGRES_TUPLES_OK || PQntuples(holder.get()) != 1) return whom;
        auto field = [&](int column) { return std::string(PQgetvalue(holder.get(), 0, column)); };
        whom += ": server session " + field(0);
        if (!field(1).empty()) whom += " of " + field(1);
        whom += " from " + field(2);
        if (!field(3).empty()) whom += ", connected " + field(3);
        return whom;
    }

    std::shared_ptr<PgLink> link_;
    bool write_locked_ = false; // the session holds the write lock (from begin() to the transaction's end)
};

} // namespace

std::unique_ptr<Connection> open_postgres(const std::string& target, OpenMode mode) {
    const std::string shown = masked_target(target);
    if (target_has_password(target))
        throw base::Error(base::ErrorKind::bad_input,
                          shown + ": the connection string holds a password; give it in the PGPASSWORD environment variable or "
                                  "a password file (PGPASSFILE, ~/.pgpass) instead, so that it never shows on a command line");
    const std::string given = libpq_target(target); // libpq reads a URI's scheme in lower case only
    char* parse_error = nullptr;
    if (PQconninfoOption* parsed = PQconninfoParse(given.c_str(), &parse_error)) {
        PQconninfoFree(parsed);
    } else {
        std::string why = parse_error ? parse_error : "out of memory";
        PQfreemem(parse_error);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        throw base::Error(base::ErrorKind::bad_input, shown + ": not a PostgreSQL connection string (" + why + ")");
    }
    const char* const keys[] = {"dbname", "fallback_application_name", nullptr};
    const char* const values[] = {given.c_str(), "trelm", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (conn == nullptr) throw base::Error(base::ErrorKind::database, shown + ": out of memory connecting to the PostgreSQL server");
    // The server's notices (a DROP ... CASCADE listing what went with it) are not for the operator.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // The password that libpq found (environment or password file) is kept out of messages.
    const char* password = PQpass(conn);
    auto link = std::make_shared<PgLink>(conn, shown, password ? password : "");
    if (PQstatus(conn) != CONNECTION_OK)
        throw base::Error(base::ErrorKind::database,
                          shown + ": cannot connect to the PostgreSQL server (" + link->error_text(nullptr) + ")");

    std::string setup = "SET standard_conforming_strings = on; SET extra_float_digits = 3; SET client_encoding = 'UTF8'; "
                        "SET DateStyle = 'ISO, YMD'";
    if (mode == OpenMode::read_only) setup += "; SET default_transaction_read_only = on";
    link->exec(setup);
    PgResult conforming = link->exec("SHOW standard_conforming_strings");
    if (PQntuples(conforming.get()) != 1 || std::string_view(PQgetvalue(conforming.get(), 0, 0)) != "on")
        throw base::Error(base::ErrorKind::database,
                          shown + ": the server keeps standard_conforming_strings off for this session; trelm does not run "
                                  "there, because a quoted text in its statements would read otherwise than it was written");
    return std::make_unique<PgConnection>(std::move(link));
}

std::shared_ptr<PgLink> pg_link(Connection& connection) {
    auto* pg = dynamic_cast<PgConnection*>(&connection);
    return pg != nullptr ? pg->link() : nullptr;
}

} // namespace trelm::db
