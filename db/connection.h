// The payroll database as the rest of trelm sees it: one small interface over the SQL back end,
// so that a second back end (a database server) can stand beside the SQLite file.
//
// Everything above this interface speaks portable SQL with '?' parameters and reads result
// columns by position; a back end translates what it must. Errors are thrown as base::Error with
// the back end's own text in the message.
//
// Threads: a Connection and its Statements are used by one thread at a time. A Statement must
// not outlive the Connection that prepared it.
#ifndef TRELM_DB_CONNECTION_H
#define TRELM_DB_CONNECTION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "db/row_not_written.h"
#include "db/value.h"

namespace trelm::db {

// A prepared statement with positional parameters ('?', numbered from 1).
class Statement {
  public:
    virtual ~Statement() = default;

    // Binds a parameter (1-based) for the next run; throws base::Error on a bad index.
    virtual void bind(int index, const Value& value) = 0;
    // The same for one storage class, without making a Value first (the text is copied).
    virtual void bind_integer(int index, std::int64_t value) = 0;
    virtual void bind_real(int index, double value) = 0;
    virtual void bind_text(int index, std::string_view value) = 0;
    // The same without a copy: value must stay valid until the statement has run and been
    // reset. A back end that has no use for that binds a copy (the default).
    virtual void bind_text_in_place(int index, std::string_view value) { bind_text(index, value); }
    // What a parameter (1-based) was last bound to, as the statement holds it for its next run:
    // a text is the statement's own copy, or the caller's bytes when bound in place, and stays
    // valid until the parameter is bound again. Null when it was never bound. A back end whose
    // parameters all go as texts gives the text. Throws base::Error on a bad index.
    virtual ValueView bound(int index) const = 0;
    // Number of parameters of the statement.
    virtual int parameter_count() const = 0;
    // Runs the statement or moves to its next result row: true when a row is ready, false at
    // the end (or once a statement without rows is done); throws base::Error on failure.
    virtual bool step() = 0;
    // Makes the statement ready to run again; the bindings stay.
    virtual void reset() = 0;

    // Number of columns of the result.
    virtual int column_count() const = 0;
    // Name of a result column (0-based), as the back end reports it.
    virtual std::string column_name(int column) const = 0;
    // Value of a column (0-based) of the current row, in the back end's storage class.
    virtual Value column(int column) const = 0;
    // The same without a copy of its text: valid until the next step() or reset().
    virtual ValueView column_view(int column) const = 0;
    // The values of the first values.size() columns of the current row, as column_view gives
    // each: one call for a row read whole.
    virtual void column_views(std::span<ValueView> values) const {
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = column_view(static_cast<int>(i));
    }
    // Whether a column (0-based) of the current row holds a BLOB, which column_view gives as
    // its bytes, as it gives a text. A back end without BLOBs in a text column answers false.
    virtual bool is_blob(int column) const {
        (void)column;
        return false;
    }
    // Rows that the last run of an INSERT, UPDATE or DELETE changed.
    virtual std::int64_t affected_rows() const = 0;
};

// The mark that says which program made a database, and at which schema version.
struct SchemaMark {
    bool foreign = false; // marked by another program: not a payroll database
    int version = 0;      // the payroll schema version; 0: no mark at all
    std::string shown;    // the other program's mark, for messages, when foreign
};

// The SQL back end, for what differs between them: the types and collations of the schema and
// its upgrades, and the collation that orders texts by their bytes.
enum class Dialect { sqlite, postgres };

// Rows written to one table in bulk, inside the connection's current transaction. A back end
// may keep rows and send many at once: whatever it keeps goes to the database at flush(),
// which must be called before the transaction commits, and which the writer asks for by due()
// once it keeps enough; a row that the database refuses may thus be reported by flush(),
// naming its key where it has one (RowNotWritten). Dropping a writer drops the rows it keeps.
class RowWriter {
  public:
    virtual ~RowWriter() = default;

    // The next value of the current row, in the order of the columns the writer was made for;
    // a text need stay valid only until end_row() returns (what a writer keeps longer, it
    // copies). Throws base::Error for a value the back end cannot store.
    virtual void integer(std::int64_t value) = 0;
    virtual void real(double value) = 0;
    virtual void text(std::string_view value) = 0;
    // Ends the current row; throws base::Error (RowNotWritten for a row the database refuses).
    virtual void end_row() = 0;
    // Whether the writer keeps enough rows that they should be written now (by flush()).
    virtual bool due() const = 0;
    // Writes every row kept; throws base::Error (RowNotWritten for a row the database refuses).
    virtual void flush() = 0;
};

// How a database is opened.
enum class OpenMode {
    read_only,  // reading only; the database must exist
    read_write, // reading and writing; the database must exist
    create,     // reading and writing; an SQLite file is created when it does not exist
};

// The rows the default insert_rows writes with one statement: a run's lines, 3 or 4 a loan,
// are most of the rows a run inserts, and beyond 16 a statement saves little more.
constexpr int kRowsInsertedAtOnce = 16;

// One open connection to a payroll database.
class Connection {
  public:
    virtual ~Connection() = default;

    // Runs one or more statements without parameters or results; throws base::Error on failure.
    virtual void exec(std::string_view sql) = 0;
    // Prepares one statement; throws base::Error naming the statement when it does not prepare.
    virtual std::unique_ptr<Statement> prepare(std::string_view sql) = 0;

    // A writer of rows into table, each row the values of columns in that order. By default
    // kRowsInsertedAtOnce rows kept to one INSERT of that many (db/batched_insert.h), the rest
    // one by one at flush(). Throws base::Error.
    virtual std::unique_ptr<RowWriter> insert_rows(std::string_view table, const std::vector<std::string>& columns);
    // A writer of updates of table's rows: each row the new values of columns, then the values
    // of key_columns, which find exactly one row to update (a row that finds none fails the
    // write, naming the value of the first key column). By default one UPDATE for each row,
    // at end_row(). Throws base::Error.
    virtual std::unique_ptr<RowWriter> update_rows(std::string_view table, const std::vector<std::string>& columns,
                                                   const std::vector<std::string>& key_columns);

    // Starts a write transaction, taking the write lock at once (another writer waits for a
    // while, then this throws base::Error); commit makes it land, rollback undoes it whole.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Inside the current transaction, takes the lock that key (1 or more) names, which no other
    // connection to the same database holds at the same time: another connection holding it makes this
    // wait for a while, then throw a busy error whose message ends with busy (what holds it).
    // Held until the transaction ends. SQLite needs nothing here: its write lock, taken by
    // begin(), already lets one writer in at a time.
    virtual void lock_in_transaction(int key, const std::string& busy) = 0;

    // Whether the table exists, and the names of its columns in table order (empty when not).
    virtual bool has_table(std::string_view table) = 0;
    virtual std::vector<std::string> table_columns(std::string_view table) = 0;

    // Whether the table has a unique index (its primary key, say) over exactly these columns
    // (names compared without regard to ASCII case, in any order).
    virtual bool has_unique_index(std::string_view table, const std::vector<std::string>& columns) = 0;

    // Whether the database (the SQLite file, the PostgreSQL schema) holds no table at all.
    virtual bool is_empty() = 0;
    // The database's mark (schema_version.h); throws a bad-input error when the mark itself is damaged.
    virtual SchemaMark schema_mark() = 0;
    // Marks the database as a payroll database of that schema version; inside a transaction,
    // where it lands or is undone with the rest of it.
    virtual void set_schema_version(int version) = 0;

    // What the connection is open on, for messages ("payroll.db").
    virtual std::string describe() const = 0;

    // The connection's SQL back end.
    virtual Dialect dialect() const = 0;

    // Inside this connection's write transaction, a second connection that reads exactly what
    // the transaction began from, for a reader on another thread while this one writes: it
    // sees none of the transaction's writes, and since the transaction holds the database's
    // write lock, no other writer's either. Nothing (nullptr) where the back end cannot give
    // one, or where a write of the transaction could change what it reads: outside a write
    // transaction, a database in memory, one not in write-ahead-log mode, one with triggers.
    // The reader must be dropped before the transaction ends. Throws base::Error when the
    // database cannot be opened again.
    virtual std::unique_ptr<Connection> open_snapshot_reader() { return nullptr; }

    // Outside any transaction, another connection to the same database that only reads, for a
    // read beside this connection's on another thread; it sees what is committed when it first
    // reads (open_snapshot_reader is the same inside a write transaction). Null when the back
    // end gives none, or when it could not see what this one sees: a database in memory, or
    // this connection inside a transaction (its own changes unseen elsewhere).
    virtual std::unique_ptr<Connection> open_reader() { return nullptr; }

    // Whether the table's rows have a row id, the column "rowid" that locates a row directly
    // (SQLite's rowid tables); false on a back end without one.
    virtual bool has_rowid(std::string_view table) = 0;

    // notice, when set, is told before the connection waits for another writer to let go of
    // the database or of a period, with whom it waits for, as far as the back end can tell
    // ("another writer of payroll.db (a run, an import, a void or a prune)").
    void on_wait(std::function<void(const std::string& whom)> notice) { wait_notice_ = std::move(notice); }

  protected:
    void tell_wait(const std::string& whom) const {
        if (wait_notice_) wait_notice_(whom);
    }

  private:
    std::function<void(const std::string& whom)> wait_notice_;
};

// What follows a text column in ORDER BY or a comparison so that texts compare by their bytes,
// whatever the database's locale: "" on SQLite (its BINARY collation does), ` COLLATE "C"` on
// PostgreSQL.
inline const char* byte_order(const Connection& connection) { return connection.dialect() == Dialect::postgres ? " COLLATE \"C\"" : ""; }

// Whether two lists of column names hold the same names, in any order, without regard to ASCII
// case; for has_unique_index.
bool same_column_set(std::vector<std::string> a, std::vector<std::string> b);

// Runs a write transaction around work: when work returns, commits it (land) or rolls it back
// whole (a dry run: every statement ran, nothing stays); when work throws, rolls back and
// rethrows. Never leaves a transaction half done.
enum class TransactionEnd { land, roll_back };
template <typename Work> void in_transaction(Connection& connection, Work&& work, TransactionEnd end = TransactionEnd::land) {
    connection.begin();
    try {
        work();
    } catch (...) {
        try {
            connection.rollback();
        } catch (...) {
        }
        throw;
    }
    if (end == TransactionEnd::land)
        connection.commit();
    else
        connection.rollback();
}

} // namespace trelm::db

#endif // TRELM_DB_CONNECTION_H
