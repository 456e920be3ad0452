// The SQL back end behind the reference host's MNDC file: what the data module asks of it when
// the module sets a statement on MNDC and reads its rows. The SQLite back end (sqlite_index.h),
// the store's PostgreSQL back end and the payroll run's cache implement it; tests wrap it.
//
// Threads: a back end and its cursors are used by one thread at a time.
#ifndef TRELM_REFHOST_INDEX_BACKEND_H
#define TRELM_REFHOST_INDEX_BACKEND_H

#include <memory>
#include <string>

#include "host/records.h"

#define REFHOST_API __attribute__((visibility("default")))

namespace trelm::refhost {

// One statement's result rows, delivered in the order the statement asks for.
class REFHOST_API IndexCursor {
  public:
    virtual ~IndexCursor() = default;
    // Fills row with the next result row and answers true; false when there is none. A failed
    // read answers false and sets error to the back end's text (error stays empty at the end).
    // Only a read that answers true changes row: at the end, and after a failed read (a value
    // that does not convert, an error of the back end), row holds what it held before.
    virtual bool next(MNDC_Record& row, std::string& error) = 0;
    // Whether the last failed read failed on the row itself: it holds a value that MNDC:RECORD
    // cannot take (bad data, which the back end stores as it was given), not a failure of the
    // back end.
    virtual bool failed_on_bad_row() const { return false; }
};

// The SQL back end behind the MNDC file.
class REFHOST_API IndexBackend {
  public:
    virtual ~IndexBackend() = default;
    // Runs statement exactly as given. On failure answers nullptr and sets error to the back
    // end's own text.
    virtual std::unique_ptr<IndexCursor> run(const std::string& statement, std::string& error) = 0;
};

} // namespace trelm::refhost

#endif // TRELM_REFHOST_INDEX_BACKEND_H
