#include "payroll/cached_index.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

namespace trelm::payroll {

struct CachedIndex::Result {
    std::vector<MNDC_Record> rows;                  // the rows the back end delivered, in order
    std::unique_ptr<refhost::IndexCursor> source;   // the back end's cursor; null once done
    bool complete = false;                          // the back end's result was read to its end
    bool failed = false;                            // a read failed: this result is not reused
    std::size_t* kept_rows = nullptr;               // the cache's count of rows kept
};

namespace {

// Copies a row's column fields, leaving the record's other bytes as they are.
void copy_columns(const MNDC_Record& from, MNDC_Record& to) {
    // FECHA, ORIGEN and VALOR_1 are contiguous, VALOR_2 follows the host's four bytes: two
    // block copies, since the module's scan has this copy on the path of every row it reads.
    static_assert(offsetof(MNDC_Record, ORIGEN) == offsetof(MNDC_Record, FECHA) + sizeof(DATE));
    static_assert(offsetof(MNDC_Record, VALOR_1) == offsetof(MNDC_Record, ORIGEN) + sizeof from.ORIGEN);
    constexpr std::size_t first = offsetof(MNDC_Record, VALOR_1) + sizeof(REAL);
    auto* out = reinterpret_cast<unsigned char*>(&to);
    const auto* in = reinterpret_cast<const unsigned char*>(&from);
    std::memcpy(out, in, first);
    std::memcpy(out + offsetof(MNDC_Record, VALOR_2), in + offsetof(MNDC_Record, VALOR_2), sizeof(REAL));
}

class CachedCursor final : public refhost::IndexCursor {
  public:
    explicit CachedCursor(std::shared_ptr<CachedIndex::Result> result) : result_(std::move(result)) {}

    // A row kept from an earlier read costs a copy; only the first reader of a row goes on to
    // the back end (kept out of line, so that the common path stays small: the module's scan
    // reads hundreds of rows for every index-linked loan).
    bool next(MNDC_Record& row, std::string& error) override {
        const CachedIndex::Result& result = *result_;
        if (position_ < result.rows.size()) {
            error.clear();
            copy_columns(result.rows[position_++], row);
            return true;
        }
        return read_on(row, error);
    }

  private:
    [[gnu::noinline]] bool read_on(MNDC_Record& row, std::string& error) {
        error.clear();
        CachedIndex::Result& result = *result_;
        if (result.complete || result.failed || !result.source) return false;
        MNDC_Record fresh = row;
        if (!result.source->next(fresh, error)) {
            bad_row_ = !error.empty() && result.source->failed_on_bad_row();
            result.source.reset();
            if (error.empty()) result.complete = true;
            else result.failed = true;
            return false;
        }
        result.rows.push_back(fresh);
        ++*result.kept_rows;
        ++position_;
        copy_columns(fresh, row);
        return true;
    }

  public:
    bool failed_on_bad_row() const override { return bad_row_; }

  private:
    std::shared_ptr<CachedIndex::Result> result_;
    std::size_t position_ = 0;
    bool bad_row_ = false;
};

} // namespace

std::unique_ptr<refhost::IndexCursor> CachedIndex::run(const std::string& statement, std::string& error) {
    error.clear();
    auto found = results_.find(statement);
    if (found != results_.end() && !found->second->failed) {
        ++hits_;
        return std::make_unique<CachedCursor>(found->second);
    }
    if (found != results_.end()) {
        kept_rows_ -= found->second->rows.size();
        results_.erase(found);
    }
    if (kept_rows_ > max_rows_) clear();
    ++misses_;
    std::unique_ptr<refhost::IndexCursor> source = backend_.run(statement, error);
    if (!source) return nullptr;
    auto result = std::make_shared<Result>();
    result->source = std::move(source);
    result->kept_rows = &kept_rows_;
    results_.emplace(statement, result);
    return std::make_unique<CachedCursor>(result);
}

void CachedIndex::clear() {
    // A cursor still held by a reader keeps its rows, but reads nothing more from the back end.
    for (auto& [statement, result] : results_) result->source.reset();
    results_.clear();
    kept_rows_ = 0;
}

} // namespace trelm::payroll
