// A caching wrapper over the SQL back end of MNDC, for a payroll run.
//
// Inside a run's transaction the index table does not change, so a statement that was already
// run in this run is served from the rows it delivered then, in the same order and with the
// same values, instead of being run and scanned again for every loan. A statement is run on
// the back end once; rows are taken from it only as far as a reader asks, and kept; a reader
// that goes further than any before it continues on the back end's own result. A statement
// that fails, or a read that fails, is not kept: it reaches the back end again next time.
//
// What a cached row puts into MNDC:RECORD is what the back end's row put there: the columns
// FECHA, ORIGEN, VALOR_1 and VALOR_2; the other bytes of the record stay as the reader had them.
//
// Threads: one run, one thread. The wrapper must be dropped (or cleared) before the connection
// under the back end closes or its transaction ends.
#ifndef TRELM_PAYROLL_CACHED_INDEX_H
#define TRELM_PAYROLL_CACHED_INDEX_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "refhost/index_backend.h"

namespace trelm::payroll {

class CachedIndex final : public refhost::IndexBackend {
  public:
    // REQUIRES: backend outlives this object. Once more than max_rows rows are kept in all,
    // the cache starts afresh, so its memory stays bounded whatever the index table holds.
    explicit CachedIndex(refhost::IndexBackend& backend, std::size_t max_rows = 1'000'000) : backend_(backend), max_rows_(max_rows) {}
    ~CachedIndex() override { clear(); }
    CachedIndex(const CachedIndex&) = delete;
    CachedIndex& operator=(const CachedIndex&) = delete;

    // A cursor over the statement's rows: from the cache when it was run before in this run,
    // else from the back end. On failure answers nullptr with the back end's error.
    std::unique_ptr<refhost::IndexCursor> run(const std::string& statement, std::string& error) override;

    // Drops every kept result and the back end's open results.
    void clear();

    // Hands each row to sink as it is first taken from the back end (again after the cache
    // starts afresh): every row the module's statements read passes there once at least.
    void report_rows_to(std::function<void(const MNDC_Record&)> sink) { sink_ = std::move(sink); }

    // Statements served from the cache, and statements run on the back end.
    std::size_t hits() const { return hits_; }
    std::size_t misses() const { return misses_; }

    struct Result; // one statement's rows read so far, and the back end's cursor for more

  private:
    refhost::IndexBackend& backend_;
    std::size_t max_rows_;
    std::size_t kept_rows_ = 0;
    std::size_t hits_ = 0;
    std::size_t misses_ = 0;
    std::unordered_map<std::string, std::shared_ptr<Result>> results_;
    std::function<void(const MNDC_Record&)> sink_;
};

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_CACHED_INDEX_H
