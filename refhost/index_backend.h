// The SQL back end behind the reference host's MNDC file: what the data module asks of it when
// the module sets a statement on MNDC and reads its rows. The SQLite back end (sqlite_index.h),
// the store's PostgreSQL back end and the payroll run's cache implement it; tests wrap it.
//
// Threads: a back end and its cursors are used by one thread at a time.
#ifndef TRELM_REFHOST_INDEX_BACKEND_H
#define TRELM_REFHOST_INDEX_BACKEND_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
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
    // The rows the cursor already holds that the next calls of next() would deliver, handed
    // out at once and counted as read: the host delivers each in turn with copy_mndc_columns,
    // as next() would. A cursor with none at hand answers an empty span (the default), and
    // next() goes on after the last row handed out. The rows stay valid until the cursor is
    // destroyed or its back end, or another of its cursors, is called.
    virtual std::span<const MNDC_Record> take_ready() noexcept { return {}; }
};

// Delivers a result row into the record: its column fields FECHA, ORIGEN, VALOR_1 and
// VALOR_2, leaving the record's other bytes as they are.
inline void copy_mndc_columns(const MNDC_Record& from, MNDC_Record& to) {
    // FECHA, ORIGEN and VALOR_1 are contiguous, VALOR_2 follows the host's four bytes: two
    // block copies, since the module's scan has this copy on the path of every row it reads.
    static_assert(offsetof(MNDC_Record, ORIGEN) == offsetof(MNDC_Record, FECHA) + sizeof(DATE));
    static_assert(offsetof(MNDC_Record, VALOR_1) == offsetof(MNDC_Record, ORIGEN) + sizeof from.ORIGEN);
    constexpr std::size_t first = offsetof(MNDC_Record, VALOR_1) + sizeof(REAL);
    auto* out = reinterpret_cast<unsigned char*>(&to);
    const auto* in = reinterpret_cast<const unsigned char*>(&from);
    std::memcpy(out + offsetof(MNDC_Record, FECHA), in + offsetof(MNDC_Record, FECHA), first - offsetof(MNDC_Record, FECHA));
    std::memcpy(out + offsetof(MNDC_Record, VALOR_2), in + offsetof(MNDC_Record, VALOR_2), sizeof(REAL));
}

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
