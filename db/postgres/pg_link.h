// The libpq connection under a PostgreSQL payroll database, shared by its Connection, its
// Statements and its MNDC back end: one command at a time on the wire, error texts that name
// the database (never its password), and the statement whose rows are still arriving.
//
// A statement reads its rows one at a time as the server sends them, so that a large result
// never sits in memory whole. While it does, the connection can run nothing else: any other
// command first asks that statement to take the rest of its rows into memory (claim()).
//
// Threads: one thread at a time, like the Connection that owns it.
#ifndef TRELM_DB_POSTGRES_PG_LINK_H
#define TRELM_DB_POSTGRES_PG_LINK_H

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trelm::db {

struct PgResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// A statement whose rows are arriving on the connection.
class PgRowStream {
  public:
    // Reads every row still to come into memory, so that the connection is free again; a
    // failure is kept and reported where the reader reaches it. Never throws.
    virtual void buffer_rest() noexcept = 0;

  protected:
    ~PgRowStream() = default;
};

class PgLink {
  public:
    // Takes over conn, which is open. shown is the target as messages show it; secret, when
    // not empty, is a text that no message may hold (the password).
    PgLink(PGconn* conn, std::string shown, std::string secret);
    ~PgLink();
    PgLink(const PgLink&) = delete;
    PgLink& operator=(const PgLink&) = delete;

    PGconn* conn() const { return conn_; }
    // The database as messages show it.
    const std::string& shown() const { return shown_; }

    // Frees the connection for a new command (the statement streaming rows, if another one,
    // takes the rest into memory); stream, when given, is the one that streams next.
    void claim(PgRowStream* stream = nullptr);
    // stream has received all its rows (or was dropped); the connection is free.
    void release(PgRowStream* stream) noexcept;

    // Runs sql (one statement or several, without parameters) and answers the last result;
    // throws base::Error naming the database, the server's text and the statement.
    PgResult exec(const std::string& sql);

    // Whether the connection to the server is gone.
    bool lost() const { return PQstatus(conn_) == CONNECTION_BAD; }
    // Whether the connection is gone, or result (may be null) says the server is ending it.
    bool gone(const PGresult* result) const;
    // Whether a transaction is open (also one that failed and can only be rolled back).
    bool in_transaction() const;

    // The server's text for a failed command (result may be null: then the connection's
    // text), with its detail, as one line without the password.
    std::string error_text(const PGresult* result) const;
    // The base::Error for a failed command: the database, what went wrong, and the statement
    // (when sql is not empty). A lost connection says so, and that the server rolls back what
    // was not committed; a lock that could not be had says the database is busy.
    [[noreturn]] void fail(const PGresult* result, std::string_view sql) const;
    // Whether result is a failure that is a lock wait running out (lock_timeout).
    static bool lock_timed_out(const PGresult* result);

    // A name for a new server-side prepared statement, unique on this connection.
    std::string next_statement_name();
    // The prepared statement of that name is no longer needed: deallocated now when the
    // connection can run it, else at the next chance. Never throws.
    void forget_statement(const std::string& name) noexcept;
    // Deallocates the statements forgotten while the connection could not; throws base::Error.
    void deallocate_forgotten();

  private:
    PGconn* conn_;
    std::string shown_;
    std::string secret_;
    PgRowStream* streaming_ = nullptr;
    unsigned long statements_ = 0;
    std::vector<std::string> forgotten_;
};

} // namespace trelm::db

#endif // TRELM_DB_POSTGRES_PG_LINK_H
