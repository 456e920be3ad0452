// A row that a RowWriter (connection.h) could not write: an error of the database's kind that
// also holds the value of the row's first key column, quoted as messages quote values, and
// why, so that a caller can name the row in its own terms (the loan of an MSP row).
//
// Threads: a plain value type.
#ifndef TRELM_DB_ROW_NOT_WRITTEN_H
#define TRELM_DB_ROW_NOT_WRITTEN_H

#include <string>
#include <utility>

#include "base/error.h"

namespace trelm::db {

class RowNotWritten : public base::Error {
  public:
    RowNotWritten(const std::string& table, const std::string& key_column, std::string key, std::string why)
        : base::Error(base::ErrorKind::database, "table " + table + ", row " + key_column + " " + key + ": " + why), key_(std::move(key)),
          why_(std::move(why)) {}
    const std::string& key() const { return key_; }
    const std::string& why() const { return why_; }

  private:
    std::string key_;
    std::string why_;
};

} // namespace trelm::db

#endif // TRELM_DB_ROW_NOT_WRITTEN_H
