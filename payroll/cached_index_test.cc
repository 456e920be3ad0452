// The run's cache over the MNDC back end: a repeated statement delivers exactly the rows the
// back end delivered, without running again; failures are never kept.
#include "payroll/cached_index.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <span>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "refhost/sqlite_index.h"

namespace trelm::payroll {
namespace {

MNDC_Record row(unsigned year, unsigned month, double valor_1) {
    MNDC_Record r{};
    r.FECHA = DATE_make(year, month, 1);
    std::copy_n("UVR", 4, r.ORIGEN);
    r.VALOR_1 = valor_1;
    r.VALOR_2 = -valor_1;
    return r;
}

// A back end of canned results that counts what it is asked, and can fail on demand.
class FakeBackend final : public refhost::IndexBackend {
  public:
    std::map<std::string, std::vector<MNDC_Record>> results;
    int runs = 0;
    int reads = 0;
    bool fail_run = false;
    int fail_read_at = -1; // the read with this index (over all cursors) fails

    std::unique_ptr<refhost::IndexCursor> run(const std::string& statement, std::string& error) override {
        ++runs;
        if (fail_run || !results.count(statement)) {
            error = "no such table: MNDC";
            return nullptr;
        }
        return std::make_unique<Cursor>(*this, results[statement]);
    }

  private:
    class Cursor final : public refhost::IndexCursor {
      public:
        Cursor(FakeBackend& owner, const std::vector<MNDC_Record>& rows) : owner_(owner), rows_(rows) {}
        bool next(MNDC_Record& out, std::string& error) override {
            if (owner_.reads++ == owner_.fail_read_at) {
                error = "disk I/O error";
                return false;
            }
            if (at_ == rows_.size()) return false;
            const MNDC_Record& r = rows_[at_++];
            out.FECHA = r.FECHA;
            std::copy_n(r.ORIGEN, 4, out.ORIGEN);
            out.VALOR_1 = r.VALOR_1;
            out.VALOR_2 = r.VALOR_2;
            return true;
        }

      private:
        FakeBackend& owner_;
        const std::vector<MNDC_Record>& rows_;
        std::size_t at_ = 0;
    };
};

// How a reader takes a cursor's rows: one call of next() for each, or as the host's read-next
// does, the rows the cursor holds ready first (each delivered by copying its columns), then
// next() for the rest.
enum class Reading { one_by_one, ready_first };

// Reads up to limit rows through a cursor of backend; the record's bytes that no column fills
// start as 0x5A, which every row must leave alone.
std::vector<MNDC_Record> read(refhost::IndexBackend& backend, const std::string& statement, std::size_t limit, std::string& error,
                              Reading reading = Reading::one_by_one) {
    std::vector<MNDC_Record> out;
    auto cursor = backend.run(statement, error);
    if (!cursor) return out;
    MNDC_Record r{};
    std::fill(std::begin(r.host_016), std::end(r.host_016), BYTE{0x5A});
    std::span<const MNDC_Record> ready;
    while (out.size() < limit) {
        if (reading == Reading::ready_first && ready.empty()) ready = cursor->take_ready();
        if (!ready.empty()) {
            refhost::copy_mndc_columns(ready.front(), r);
            ready = ready.subspan(1);
        } else if (!cursor->next(r, error)) {
            break;
        }
        out.push_back(r);
    }
    return out;
}

bool same_rows(const std::vector<MNDC_Record>& a, const std::vector<MNDC_Record>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const MNDC_Record& x, const MNDC_Record& y) {
               return std::memcmp(&x, &y, sizeof x) == 0;
           });
}

const std::string kUvr = "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'UVR' ORDER BY MNDC.FECHA";

class CachedIndexReading : public ::testing::TestWithParam<Reading> {};

TEST_P(CachedIndexReading, ARepeatedStatementIsServedWithoutRunningAgain) {
    FakeBackend backend;
    backend.results[kUvr] = {row(2021, 1, 1.1), row(2021, 2, 1.2), row(2021, 3, 1.3)};
    CachedIndex cache(backend);
    std::string error;
    auto first = read(cache, kUvr, 2, error, GetParam());  // a reader that stops early
    auto second = read(cache, kUvr, 2, error, GetParam()); // served from what the first one read
    auto third = read(cache, kUvr, 10, error, GetParam()); // goes further: continues on the back end
    auto fourth = read(cache, kUvr, 10, error, GetParam());
    EXPECT_EQ(backend.runs, 1);
    EXPECT_EQ(backend.reads, 4); // three rows and the end, each read once
    std::string direct_error;
    EXPECT_TRUE(same_rows(first, read(backend, kUvr, 2, direct_error)));
    EXPECT_TRUE(same_rows(second, first));
    EXPECT_TRUE(same_rows(third, read(backend, kUvr, 10, direct_error)));
    EXPECT_TRUE(same_rows(fourth, third));
    for (const MNDC_Record& r : fourth) EXPECT_EQ(r.host_016[0], 0x5A); // only the columns are filled
    EXPECT_EQ(cache.hits(), 3u);
    EXPECT_EQ(cache.misses(), 1u);
}

TEST(CachedIndex, FailuresAreNotKept) {
    FakeBackend backend;
    backend.results[kUvr] = {row(2021, 1, 1.1), row(2021, 2, 1.2)};
    CachedIndex cache(backend);
    std::string error;

    backend.fail_run = true;
    read(cache, kUvr, 10, error);
    EXPECT_EQ(error, "no such table: MNDC");
    backend.fail_run = false;
    EXPECT_EQ(read(cache, kUvr, 10, error).size(), 2u); // runs again, now it works
    EXPECT_EQ(backend.runs, 2);

    CachedIndex fresh(backend);
    backend.fail_read_at = backend.reads + 1; // the second row's read fails
    EXPECT_EQ(read(fresh, kUvr, 10, error).size(), 1u);
    EXPECT_EQ(error, "disk I/O error");
    EXPECT_EQ(read(fresh, kUvr, 10, error).size(), 2u); // not served from the failed result
    EXPECT_EQ(error, "");
    EXPECT_EQ(backend.runs, 4);
}

TEST_P(CachedIndexReading, DeliversWhatTheSqliteBackEndDeliversForEveryStatement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE MNDC (ORIGEN TEXT, FECHA TEXT, VALOR_1 DOUBLE PRECISION, VALOR_2 DOUBLE PRECISION);"
                 "INSERT INTO MNDC VALUES ('UVR','2021-01-01',1.1,1.0),('UVR','2021-01-01',1.15,1.05),('UVR','2021-02-01',1.2,1.1),"
                 "('DTF','2021-01-15',9.5,9.4),('DTF','2021-03-15',9.7,9.6);",
                 nullptr, nullptr, nullptr);
    {
        refhost::SqliteIndex direct(db);
        refhost::SqliteIndex underneath(db);
        CachedIndex cache(underneath, 3); // small bound: the cache starts afresh on the way
        const std::string dtf = "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'DTF' ORDER BY MNDC.FECHA";
        const std::string bad = "SELECT * FROM MNDX";
        const std::pair<std::string, std::size_t> reads[] = {{kUvr, 1}, {dtf, 5}, {kUvr, 5}, {bad, 5}, {kUvr, 2}, {dtf, 1}, {kUvr, 5}};
        for (const auto& [statement, limit] : reads) {
            std::string cached_error, direct_error;
            auto cached = read(cache, statement, limit, cached_error, GetParam());
            auto expected = read(direct, statement, limit, direct_error);
            EXPECT_TRUE(same_rows(cached, expected)) << statement << " limit " << limit;
            EXPECT_EQ(cached_error, direct_error) << statement;
        }
    }
    sqlite3_close(db);
}

INSTANTIATE_TEST_SUITE_P(Readers, CachedIndexReading, ::testing::Values(Reading::one_by_one, Reading::ready_first),
                         [](const ::testing::TestParamInfo<Reading>& reader) {
                             return reader.param == Reading::one_by_one ? "OneByOne" : "ReadyFirst";
                         });

} // namespace
} // namespace trelm::payroll
