#include "payroll/cached_index.h"

#include <cstddef>
#include <span>
#include <vector>

namespace trelm::payroll {

struct CachedIndex::Result {
    std::vector<MNDC_Record> rows;                                 // the rows the back end delivered, in order
    std::unique_ptr<refhost::IndexCursor> source;                  // the back end's cursor; null once done
    bool complete = false;                                         // the back end's result was read to its end
    bool failed = false;                                           // a read failed: this result is not reused
    std::size_t* kept_rows = nullptr;                              // the cache's count of rows kept
    const std::function<void(const MNDC_Record&)>* sink = nullptr; // the cache's sink of rows taken, or none
};

namespace {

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
            refhost::copy_mndc_columns(result.rows[position_++], row);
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
            if (error.empty())
                result.complete = true;
            else
                result.failed = true;
            return false;
        }
        if (result.sink && *result.sink) (*result.sink)(fresh);
        result.rows.push_back(fresh);
        ++*result.kept_rows;
        ++position_;
        refhost::copy_mndc_columns(fresh, row);
        return true;
    }

  public:
    bool failed_on_bad_row() const override { return bad_row_; }

    // The kept rows not yet read. Only a cursor that has read every kept row reads on, so
    // nothing adds to the rows while the host delivers the ones handed out (one run, one
    // thread: another cursor of this statement is not read meanwhile).
    std::span<const MNDC_Record> take_ready() noexcept override {
        const std::vector<MNDC_Record>& rows = result_->rows;
        const std::span<const MNDC_Record> ready(rows.data() + position_, rows.size() - position_);
        position_ = rows.size();
        return ready;
    }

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
    result->sink = &sink_;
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
