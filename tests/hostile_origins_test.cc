// Hostile origins: origin codes holding quotes, backslashes, semicolons, comment markers,
// LIKE wildcards, parameter markers, letters of another case, blanks, non-ASCII UTF-8 and
// control characters each select exactly their own MNDC rows and nothing else, through
// libtrelm.so and the reference host, on every SQL back end of the table `back_ends` below.
//
// All origins' rows share one MNDC table. For each origin one call of TRELM looks its i rate
// up under it and its iM rate under the next origin of the list. A recording back end in
// front of the real one reads every row each statement selects, so the test sees the whole
// selection, not only the rows the module's scan reaches: it must be exactly that origin's
// three rows. The i entry must carry the origin and the rate of its own row for the month.
//
// The same lookups go through the built `trelm call` too, from case files.
//
// A back end is one entry of `back_ends`: a name and a function that stores the rows and
// answers the IndexBackend to plug into the MNDC file (or a reason to skip).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "payroll/cached_index.h"
#include "db/connection.h"
#include "db/schema.h"
#include "call/call_once.h"
#include "call/case_file.h"
#include "call/host_setup.h"
#include "call/module_loader.h"
#include "testing/sample_case.h"
#ifdef TRELM_HAVE_POSTGRES
#include "testing/pg_test_server.h"
#endif
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"
#include "store/open_database.h"
#include "store/index_backend.h"

namespace trelm::testing {
namespace {

// At most three bytes each, as the origin fields hold them.
const std::vector<std::string> kOrigins = {
    // quotes, and quotes that would end the literal early
    "'", "''", "'''", "O'R", "';", "\"", "\"'", "`",
    // comment markers and statement separators
    "--", "-- ", "'--", "/*", "*/", "'/*", ";", "; ",
    // backslashes, which an escape-string reading would swallow
    "\\", "\\\\", "\\'", "'\\",
    // LIKE wildcards, which would select other origins' rows if compared with LIKE
    "%", "_", "%%", "O%", "%R", "_R", "O_R",
    // parameter markers of SQLite and PostgreSQL
    "?", "?1", "$1", ":a", "@a",
    // case, blanks and prefixes of one another: equal only when byte for byte equal
    "O", "o", "OR", "O ", " O", "",
    // non-ASCII UTF-8 (two and three bytes)
    "\xC3\xA9", "\xE2\x82\xAC", "\xC3\xB1'",
    // control characters
    "\t", "\n", "\r\n", "\x01", "\x1B", "\x7F", "O\tR",
    // more quotes among other characters, and plain codes
    "'';", "%'", " ' ", "O\"R", "'O'", "UVR", "R",
};

// Every byte outside printable ASCII as \xNN, so that a failure shows which origin it was.
std::string shown(const std::string& text) {
    std::string out = "[";
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "]";
}

// The period month sought is October 2021. Each origin has a row of the month before (which
// the scan skips), the row of the month whose value the module must take, and a later row
// of the same month; the values tell every row apart.
double month_value(std::size_t i) { return static_cast<double>(i + 1); }

std::vector<call::CaseMndcRow> all_rows() {
    std::vector<call::CaseMndcRow> rows;
    for (std::size_t i = 0; i < kOrigins.size(); ++i) {
        const double n = static_cast<double>(i);
        rows.push_back({kOrigins[i], DATE_make(2021, 9, 30), 1000 + n, 1000 + n});
        rows.push_back({kOrigins[i], DATE_make(2021, 10, 1), month_value(i), 2000 + n});
        rows.push_back({kOrigins[i], DATE_make(2021, 10, 15), 3000 + n, 3000 + n});
    }
    return rows;
}

// An index-linked loan whose i rate is looked up under origin i and its iM rate under origin
// im. The default rate 0.77 is no row's value: a lookup that found nothing would show it.
call::Case case_for(std::size_t i, std::size_t im) {
    call::Case c = testing::sample_case("L-1", DATE_make(2021, 1, 1));
    c.cmp.TpTasa = "Moneda";
    c.cmp.Origen_i = kOrigins[i];
    c.cmp.Origen_iM = kOrigins[im];
    c.cmp.Tasa_i = 0.77;
    c.balances = {1200000, 1000000, 0};
    return c;
}

// The module under test, loaded once.
const call::Module& module() {
    static const call::Module loaded(module_path());
    return loaded;
}

std::string statement_for(const std::string& origin) {
    std::string literal = "'";
    for (const char ch : origin) literal += ch == '\'' ? std::string("''") : std::string(1, ch);
    return "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = " + literal + "' ORDER BY MNDC.FECHA";
}

// A row as the module received it, in a form that compares and prints.
using SeenRow = std::tuple<std::string, unsigned, unsigned, unsigned, double, double>;

SeenRow seen(const MNDC_Record& r) {
    const char* end = static_cast<const char*>(std::memchr(r.ORIGEN, '\0', sizeof r.ORIGEN));
    const std::string origin(r.ORIGEN, end ? static_cast<std::size_t>(end - r.ORIGEN) : sizeof r.ORIGEN);
    // The values are copied out first: they sit unaligned in the packed record, where the
    // tuple's constructor could not bind its references.
    const double value_1 = r.VALOR_1;
    const double value_2 = r.VALOR_2;
    return {origin, DATE_year(r.FECHA), r.FECHA.month, r.FECHA.day, value_1, value_2};
}

SeenRow seen(const call::CaseMndcRow& r) {
    return {r.ORIGEN, DATE_year(r.FECHA), r.FECHA.month, r.FECHA.day, r.VALOR_1, r.VALOR_2};
}

std::string shown(const std::vector<SeenRow>& rows) {
    std::string out;
    for (const auto& [origin, y, m, d, v1, v2] : rows) {
        out += "  " + shown(origin) + " " + std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d) +
               " " + std::to_string(v1) + "\n";
    }
    return out.empty() ? "  (none)\n" : out;
}

// Serves the real back end's rows to the module, after reading every one of them first, so
// that the test knows everything each statement selected.
class RecordingIndex final : public refhost::IndexBackend {
  public:
    struct Selection {
        std::string statement;
        std::vector<SeenRow> rows; // sorted
        std::string error;         // the statement's or a read's failure
    };

    explicit RecordingIndex(refhost::IndexBackend& real) : real_(real) {}

    std::unique_ptr<refhost::IndexCursor> run(const std::string& statement, std::string& error) override {
        Selection selection{statement, {}, {}};
        std::unique_ptr<refhost::IndexCursor> cursor = real_.run(statement, error);
        auto replay = std::make_unique<Replay>();
        if (cursor == nullptr) {
            selection.error = error;
            selections.push_back(std::move(selection));
            return nullptr;
        }
        MNDC_Record row{};
        std::string read_error;
        while (cursor->next(row, read_error)) {
            replay->rows.push_back(row);
            selection.rows.push_back(seen(row));
            row = MNDC_Record{};
        }
        selection.error = read_error;
        std::sort(selection.rows.begin(), selection.rows.end());
        selections.push_back(std::move(selection));
        return replay;
    }

    std::vector<Selection> selections;

  private:
    struct Replay final : refhost::IndexCursor {
        std::vector<MNDC_Record> rows;
        std::size_t next_row = 0;
        bool next(MNDC_Record& row, std::string& error) override {
            error.clear();
            if (next_row == rows.size()) return false;
            row = rows[next_row++];
            return true;
        }
    };

    refhost::IndexBackend& real_;
};

// An MNDC table holding the given rows in one SQL back end, for as long as it lives.
class IndexStore {
  public:
    virtual ~IndexStore() = default;
    // The back end to plug into the MNDC file; valid while the store lives.
    virtual refhost::IndexBackend& backend() = 0;
};

// What `trelm call` runs on: the reference host's SQLite back end over an in-memory database.
class CallStore final : public IndexStore {
  public:
    explicit CallStore(const std::vector<call::CaseMndcRow>& rows) : index_(rows) {}
    refhost::IndexBackend& backend() override { return index_.backend(); }

  private:
    call::CaseIndex index_;
};

// What `trelm run` runs on: the payroll database's MNDC table with the run's cache in front,
// inside a transaction that is rolled back at the end, so that the database keeps nothing.
class PayrollDbStore final : public IndexStore {
  public:
    PayrollDbStore(const std::string& target, const std::vector<call::CaseMndcRow>& rows) : PayrollDbStore(nullptr, target, rows) {}
    // On a scratch schema of the test server of its own, which is dropped with the store.
    PayrollDbStore(std::unique_ptr<testing::PgScratchSchema> scratch, const std::vector<call::CaseMndcRow>& rows)
        : PayrollDbStore(std::move(scratch), "", rows) {}
    PayrollDbStore(std::unique_ptr<testing::PgScratchSchema> scratch, const std::string& target, const std::vector<call::CaseMndcRow>& rows)
        : scratch_(std::move(scratch)), connection_(store::open_database(scratch_ ? scratch_->target() : target, db::OpenMode::create)) {
        db::create_schema(*connection_);
        connection_->begin();
        connection_->exec("DELETE FROM MNDC");
        auto insert = connection_->prepare("INSERT INTO MNDC (ORIGEN, FECHA, VALOR_1, VALOR_2) VALUES (?, ?, ?, ?)");
        for (const call::CaseMndcRow& r : rows) {
            char fecha[16];
            std::snprintf(fecha, sizeof fecha, "%04u-%02u-%02u", DATE_year(r.FECHA), r.FECHA.month, r.FECHA.day);
            insert->bind(1, r.ORIGEN);
            insert->bind(2, std::string(fecha));
            insert->bind(3, r.VALOR_1);
            insert->bind(4, r.VALOR_2);
            insert->step();
            insert->reset();
        }
        backend_ = store::index_backend(*connection_);
        cached_ = std::make_unique<payroll::CachedIndex>(*backend_);
    }
    ~PayrollDbStore() override {
        cached_.reset();
        backend_.reset();
        connection_->rollback();
    }
    refhost::IndexBackend& backend() override { return *cached_; }

  private:
    std::unique_ptr<testing::PgScratchSchema> scratch_; // outlives the connection
    std::unique_ptr<db::Connection> connection_;
    std::unique_ptr<refhost::IndexBackend> backend_;
    std::unique_ptr<payroll::CachedIndex> cached_;
};

// One SQL back end: `open` stores the rows and answers the store, or nullptr with the reason
// why this back end cannot be tested here.
struct BackEnd {
    std::string name;
    std::function<std::unique_ptr<IndexStore>(const std::vector<call::CaseMndcRow>& rows, std::string& skip)> open;
};

void PrintTo(const BackEnd& back_end, std::ostream* os) { *os << back_end.name; }

std::string sqlite_file() {
    return (std::filesystem::path(::testing::TempDir()) / ("hostile_origins_" + std::to_string(getpid()) + ".db")).string();
}

const std::vector<BackEnd> back_ends = {
    {"sqlite_call", [](const auto& rows, std::string&) { return std::make_unique<CallStore>(rows); }},
    {"sqlite_payroll_db",
     [](const auto& rows, std::string&) {
         std::filesystem::remove(sqlite_file());
         return std::make_unique<PayrollDbStore>(sqlite_file(), rows);
     }},
    {"postgres_payroll_db",
     [](const auto& rows, std::string& skip) -> std::unique_ptr<IndexStore> {
#ifdef TRELM_HAVE_POSTGRES
         const char* url = std::getenv("TRELM_PG_URL");
         if (url == nullptr || *url == '\0') {
             skip = "TRELM_PG_URL is not set (scripts/with_postgres.sh sets it)";
             return nullptr;
         }
         return std::make_unique<PayrollDbStore>(std::make_unique<testing::PgScratchSchema>(url), rows);
#else
         (void)rows;
         skip = "built without the PostgreSQL back end";
         return nullptr;
#endif
     }},
};

class HostileOrigins : public ::testing::TestWithParam<BackEnd> {
  protected:
    void TearDown() override {
        call::reset_host_state();
        std::filesystem::remove(sqlite_file());
    }
};

TEST_P(HostileOrigins, EachSelectsExactlyItsOwnRows) {
    const std::vector<call::CaseMndcRow> rows = all_rows();
    std::string skip;
    std::unique_ptr<IndexStore> store = GetParam().open(rows, skip);
    if (store == nullptr) GTEST_SKIP() << skip;
    RecordingIndex recorder(store->backend());

    auto own_rows = [&rows](const std::string& origin) {
        std::vector<SeenRow> own;
        for (const auto& r : rows) {
            if (r.ORIGEN == origin) own.push_back(seen(r));
        }
        std::sort(own.begin(), own.end());
        return own;
    };

    for (std::size_t i = 0; i < kOrigins.size(); ++i) {
        const std::size_t im = (i + 1) % kOrigins.size();
        const std::string& origin = kOrigins[i];
        SCOPED_TRACE("Origen_i " + shown(origin) + ", Origen_iM " + shown(kOrigins[im]));
        recorder.selections.clear();
        call::Hooks hooks;
        hooks.index = &recorder;
        const call::Effects effects = call::call_once(module(), case_for(i, im), hooks);

        EXPECT_EQ(effects.sql, (std::vector<std::string>{statement_for(origin), statement_for(kOrigins[im])}));
        EXPECT_TRUE(effects.prompts.empty()) << "a statement failed: " << effects.prompts.front();
        if (recorder.selections.size() != 2) {
            ADD_FAILURE() << recorder.selections.size() << " statements reached the back end, 2 expected";
            continue;
        }
        const std::string* looked_up[] = {&origin, &kOrigins[im]};
        for (std::size_t s = 0; s < 2; ++s) {
            const RecordingIndex::Selection& sel = recorder.selections[s];
            EXPECT_EQ(sel.error, "") << sel.statement;
            EXPECT_EQ(sel.rows, own_rows(*looked_up[s]))
                << "statement " << shown(sel.statement) << "\nselected:\n" << shown(sel.rows) << "wanted:\n"
                << shown(own_rows(*looked_up[s]));
        }

        // k, i, S: the i line carries the origin and the value of the origin's own row.
        const std::vector<call::PostedEntry>& entries = effects.tab_n;
        if (entries.size() != 3) {
            ADD_FAILURE() << entries.size() << " entries, 3 expected (k, i, S)";
            continue;
        }
        EXPECT_EQ(entries[1].Concepto, "I01");
        EXPECT_EQ(entries[1].Origen, origin);
        EXPECT_EQ(entries[1].Factor, month_value(i));
    }
}

// The same lookups through the built `trelm call`, from case files: the case format carries
// every origin as it is, and the tool's own host gives each origin exactly its own rates.
TEST(HostileOriginsThroughTrelmCall, EachTakesItsOwnRates) {
    const std::vector<call::CaseMndcRow> rows = all_rows();
    for (std::size_t i = 0; i < kOrigins.size(); ++i) {
        const std::size_t im = (i + 1) % kOrigins.size();
        const std::string& origin = kOrigins[i];
        SCOPED_TRACE("Origen_i " + shown(origin) + ", Origen_iM " + shown(kOrigins[im]));
        call::Case c = case_for(i, im);
        c.settings["MSP:DEBUGTRELM"] = "1";
        TempFile file(case_json(c, rows));
        const RunResult r = run_trelm({"call", file.path().string()});
        ASSERT_EQ(r.status, 0) << "stderr: " << r.err;
        const nlohmann::json effects = nlohmann::json::parse(r.out);

        EXPECT_EQ(effects["sql"], nlohmann::json::array({statement_for(origin), statement_for(kOrigins[im])}));
        EXPECT_EQ(effects["prompts"], nlohmann::json::array()) << "a statement failed";

        // The i line (second entry: k, i, S) carries the origin and, as its factor, the rate taken.
        ASSERT_GE(effects["TAB_N"].size(), 2u) << r.out;
        EXPECT_EQ(effects["TAB_N"][1]["Concepto"], "I01");
        EXPECT_EQ(effects["TAB_N"][1]["Origen"], origin);
        EXPECT_EQ(effects["TAB_N"][1]["Factor"].get<double>(), month_value(i));

        // The iM rate taken shows in the conversion's trace line, before its points (none here).
        const std::string im_line = " LOC:TASA " + std::to_string(static_cast<int>(month_value(im))) + " EXPO4$ ";
        bool found = false;
        for (const auto& line : effects["RRU"]) found = found || line.get<std::string>().rfind(im_line, 0) == 0;
        EXPECT_TRUE(found) << "no trace line starting [" << im_line << "] in\n" << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, HostileOrigins, ::testing::ValuesIn(back_ends),
                         [](const ::testing::TestParamInfo<BackEnd>& param_info) { return param_info.param.name; });

} // namespace
} // namespace trelm::testing
