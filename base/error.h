// The one error type of trelm: what went wrong, as a kind, beside a message that names what is
// wrong and where (the file, line and column of an imported CSV value, the table, row and
// column of a stored one, the option given, the key of a case file).
//
// Every layer throws it; the kind is a value, so whoever catches it can tell bad input from a
// busy database or a lost commit without knowing which layer threw, and the tool maps the kind
// to an exit status in one place.
//
// Threads: a plain value type.
#ifndef TRELM_BASE_ERROR_H
#define TRELM_BASE_ERROR_H

#include <stdexcept>
#include <string>

namespace trelm::base {

enum class ErrorKind {
    // The input is wrong, not the program or its surroundings: a CSV file or a stored row whose
    // value, column or table is not what the schema says, a file that is not a payroll
    // database, a loan type or period that is not there, a bad case file, a malformed option.
    bad_input,
    // The database stayed locked by another writer for longer than trelm waits.
    busy,
    // The server rolled the transaction back because another client changed the rows it works
    // on; running it again is the remedy.
    conflict,
    // The commit of a transaction whose outcome is not known: the connection to the database
    // server was lost while the commit was under way, so the server may or may not have
    // committed it. Nothing may be said to be rolled back (or to have landed) after it.
    outcome_unknown,
    // A file or stream that could not be made, read or written.
    io,
    // Any other failure of the database or its server: a statement that does not prepare or
    // run, a connection that cannot be made or was lost.
    database,
    // A host operation that did not do its work during a call of the module.
    host,
    // What is there is not the command's to replace: a file or database that is not one it
    // made itself.
    refused,
    // A fault of trelm itself (a table or column it names that its schema does not hold).
    internal,
};

class Error : public std::runtime_error {
  public:
    // An error of that kind whose what() is message, exactly as given.
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

  private:
    ErrorKind kind_;
};

} // namespace trelm::base

#endif // TRELM_BASE_ERROR_H
