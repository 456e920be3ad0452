// The one error type of the payroll database layer.
//
// Every failure of the back end (a statement that does not prepare or run, a file that is not
// a database) and every bad value found in the payroll data is thrown as a DbError whose
// message names what is wrong and where: the file, line and column of an imported CSV value,
// or the table, row and column of a stored one. Commands catch it at the top and print it.
//
// Threads: a plain value type.
#ifndef TRELM_DB_DB_ERROR_H
#define TRELM_DB_DB_ERROR_H

#include <stdexcept>
#include <string>

namespace trelm::db {

class DbError : public std::runtime_error {
  public:
    // An error whose what() is message, exactly as given.
    explicit DbError(const std::string& message) : std::runtime_error(message) {}
};

// A DbError caused by bad input rather than by a failure of the back end or the host: a CSV
// file or a stored row whose value, column or table is not what the schema says, a file that
// is not a payroll database, a loan type or period that is not there, a malformed argument.
// Its message names where the bad input is; commands exit with status 2 on it, 1 on any other
// failure.
class BadInput : public DbError {
  public:
    using DbError::DbError;
};

// The commit of a transaction whose outcome is not known: the connection to the database
// server was lost while the commit was under way, so the server may or may not have committed
// it. Nothing may be said to be rolled back (or to have landed) after it; look at the database.
class CommitOutcomeUnknown : public DbError {
  public:
    using DbError::DbError;
};

// A row that a RowWriter (connection.h) could not write: the value of its first key column,
// quoted as messages quote values, and why.
class RowNotWritten : public DbError {
  public:
    RowNotWritten(const std::string& table, const std::string& key_column, std::string key, std::string why)
        : DbError("table " + table + ", row " + key_column + " " + key + ": " + why), key_(std::move(key)), why_(std::move(why)) {}
    const std::string& key() const { return key_; }
    const std::string& why() const { return why_; }

  private:
    std::string key_;
    std::string why_;
};

} // namespace trelm::db

#endif // TRELM_DB_DB_ERROR_H
