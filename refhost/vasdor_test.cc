// Tests of the data module through its C contract: instance lookup, the MNDC statement and its
// rows, the RRU append, the MSP rewrite, the GLO_TAB_N append, the stop prompt, failures
// through the host's seams (sinks, back ends, the test wrappers of testing/host_faults.h) and
// the control API's resets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/runtime.h"
#include "host/vasdor.h"
#include "refhost/session.h"
#include "refhost/sqlite_index.h"
#include "testing/host_faults.h"
#include "testing/test_mndc_db.h"

namespace trelm::refhost {
namespace {

// REAL fields of the packed records are unaligned: the checks read them by value (REAL{...}),
// never through a reference.

// Fills a buffer with bytes that differ from position to position and are never 0 or a space,
// so that a copy that drops or shifts any byte shows.
template <class T> void fill_pattern(T& buffer, unsigned seed) {
    auto* bytes = reinterpret_cast<unsigned char*>(&buffer);
    for (std::size_t i = 0; i < sizeof buffer; ++i) {
        // The values run from 33 to 232, which keeps 0 and the space (32) out. With seed 1, byte 0
        // is 34 and byte 1 is 41; byte 29 wraps, 33 + 204 % 200 = 37. As 7 and 200 share no
        // factor, the pattern repeats after 200 bytes and no sooner.
        bytes[i] = static_cast<unsigned char>(33 + (i * 7 + seed) % 200);
    }
}

// Compares raw bytes, so bytes that belong to no named column count as well. A comparison field by
// field would miss them.
template <class T> bool same_bytes(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The cast is right only for a descriptor of kind VSD_FILE, here MSP, MNDC or RRU; the record and
// table descriptors lead to other types.
VSD_File* file_of(const VSD_Item& item) { return static_cast<VSD_File*>(RTL_Instance(&item)); }
VSD_Table* access_mndc() { return static_cast<VSD_Table*>(RTL_Instance(&ACCESS_MNDC)); }
MNDC_Record& mndc_record() { return *static_cast<MNDC_Record*>(RTL_Instance(&MNDC_RECORD)); }

// The session belongs to the thread and the globals to the process, so both outlive a test. They
// are reset before each test, so that it starts from zero, and after it, so that no sink, back end
// or queue entry reaches the next one.
class VasdorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        session().reset();
        reset_globals();
    }
    // gtest calls this before it destroys the fixture's members, so in MndcTest the database and
    // the index still exist while the cursor is dropped. Locals of a test body are already gone by
    // now; a test with its own database has to reset the session itself.
    void TearDown() override {
        session().reset(); // drops any cursor before the database below closes
        reset_globals();
    }
};

// ---- instance lookup ----

TEST_F(VasdorTest, InstanceLookupGivesTheThreadsOwnInstanceOfEveryItem) {
    Session& s = session();
    const struct {
        const VSD_Item* item;
        void* expected;
    } cases[] = {
        {&MSP_RECORD, &s.msp},   {&CMP_RECORD, &s.cmp},       {&PCPR_RECORD, &s.pcpr},
        {&MNDC_RECORD, &s.mndc}, {&RRU_RECORD, &s.rru},       {&MSP, &s.msp_file},
        {&MNDC, &s.mndc_file},   {&RRU, &s.rru_file},         {&ACCESS_MNDC, &s.access_mndc},
    };
    // The addresses are kept for two later comparisons: with the same thread's instances after
    // reset(), and with those of another thread.
    std::vector<void*> mine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->name);
        EXPECT_EQ(RTL_Instance(c.item), c.expected);
        EXPECT_EQ(RTL_Instance(c.item), c.expected) << "a second lookup gives the same instance";
        mine.push_back(RTL_Instance(c.item));
    }
    // reset() has to clear the instances in place: a pointer taken before it must still name the
    // same instance.
    s.reset();
    for (std::size_t i = 0; i < mine.size(); ++i) {
        EXPECT_EQ(RTL_Instance(cases[i].item), mine[i]) << cases[i].item->name << " moved on reset()";
    }

    std::vector<void*> theirs;
    // The other thread's pointers are compared but not followed, as their instances may end with
    // the thread. This thread's instances are still alive, so an equal address could only mean a
    // shared one.
    std::thread([&] {
        for (const auto& c : cases) theirs.push_back(RTL_Instance(c.item));
    }).join();
    for (std::size_t i = 0; i < mine.size(); ++i) {
        EXPECT_NE(theirs[i], nullptr) << cases[i].item->name;
        EXPECT_NE(theirs[i], mine[i]) << cases[i].item->name << " is shared between threads";
    }
    EXPECT_TRUE(s.journal.failures.empty());
}

// An item is known by the address of its descriptor. The lookalike has the name and kind of
// MSP_RECORD and is refused all the same, as is null; each refusal adds one failure to the
// journal, which makes the 2 below.
TEST_F(VasdorTest, InstanceLookupOfAnUnknownItemAnswersNullAndIsNoted) {
    const VSD_Item lookalike = {"MSP:RECORD", VSD_RECORD}; // same name, but not the module's descriptor
    EXPECT_EQ(RTL_Instance(&lookalike), nullptr);
    EXPECT_EQ(RTL_Instance(nullptr), nullptr);
    EXPECT_EQ(session().journal.failures.size(), 2u);
    EXPECT_STREQ(RTL_ErrorText(), "") << "a lookup leaves the error text of the last file operation";
}

// ---- the MNDC statement and its rows ----

class MndcTest : public VasdorTest {
  protected:
    void SetUp() override {
        // The base class goes first because its reset of the session clears the index pointer,
        // which is set at the end of this function.
        VasdorTest::SetUp();
        // Inserted out of date order, so that only the statement's ORDER BY can sort them.
        insert_mndc_row(db_.db(), "UVR", DATE_make(2021, 6, 1), 1.30, 1.28);
        insert_mndc_row(db_.db(), "DTF", DATE_make(2021, 5, 2), 9.00, 9.50);
        insert_mndc_row(db_.db(), "UVR", DATE_make(2021, 4, 30), 1.10, 1.05);
        insert_mndc_row(db_.db(), "UVR", DATE_make(2021, 5, 1), 1.20, 1.15);
        session().index = &index_;
    }

    // Declared before index_, which is built on its connection; members are destroyed in reverse
    // order, so the index goes before the database.
    TestMndcDb db_;
    SqliteIndex index_{db_.db()};
};

// One expected row, with the date in parts. ORIGEN is left out, so a test that cares about it
// checks the record itself.
struct Row {
    unsigned year, month, day;
    double v1, v2;
};

// Reads rows until read-next answers non-zero; checks each against expected.
void expect_rows(const std::vector<Row>& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A fatal failure leaves this function but not the test that called it, which runs on with
        // its next line.
        ASSERT_EQ(VSD_Next(access_mndc()), 0) << "row " << i << ": " << RTL_ErrorText();
        const MNDC_Record& r = mndc_record();
        const Row& e = expected[i];
        EXPECT_EQ(DATE_compare(r.FECHA, DATE_make(e.year, e.month, e.day)), 0)
            << "row " << i << " is dated " << DATE_year(r.FECHA) << "-" << +r.FECHA.month << "-" << +r.FECHA.day;
        EXPECT_EQ(REAL{r.VALOR_1}, e.v1) << "row " << i;
        EXPECT_EQ(REAL{r.VALOR_2}, e.v2) << "row " << i;
    }
    // This read past the last row is part of the check, so a result of three rows costs four
    // reads. Its non-zero answer alone could also be a failure; the empty texts below tell the end
    // from an error.
    EXPECT_NE(VSD_Next(access_mndc()), 0) << "no row after the last";
    EXPECT_STREQ(RTL_ErrorText(), "") << "the end of the result is no error";
    EXPECT_STREQ(RTL_FileErrorText(file_of(MNDC)), "");
}

TEST_F(MndcTest, RowsComeInTheOrderTheStatementAsksFor) {
    const std::string ascending = "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'UVR' ORDER BY MNDC.FECHA";
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), ascending.c_str()), 0) << RTL_FileErrorText(file_of(MNDC));
    // SQLite sorts FECHA as text, and zero-filled dates sort as text in date order: '2021-04-30'
    // comes before '2021-05-01', and that before '2021-06-01'.
    expect_rows({{2021, 4, 30, 1.10, 1.05}, {2021, 5, 1, 1.20, 1.15}, {2021, 6, 1, 1.30, 1.28}});
    // The read that met the end left the record alone, so it still holds the last row.
    EXPECT_STREQ(mndc_record().ORIGEN, "UVR");
    EXPECT_NE(VSD_Next(access_mndc()), 0) << "reading past the end answers no row again";

    const std::string descending = "SELECT * FROM MNDC WHERE ORIGEN = 'UVR' ORDER BY FECHA DESC";
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), descending.c_str()), 0);
    expect_rows({{2021, 6, 1, 1.30, 1.28}, {2021, 5, 1, 1.20, 1.15}, {2021, 4, 30, 1.10, 1.05}});

    // The journal keeps the texts byte for byte, the double spaces of the first statement
    // included, and in the order they were run.
    EXPECT_EQ(session().journal.statements, (std::vector<std::string>{ascending, descending}));
    EXPECT_TRUE(session().journal.failures.empty());
}

TEST_F(MndcTest, ANewStatementReplacesTheRestOfTheLastResult) {
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC WHERE ORIGEN = 'UVR' ORDER BY FECHA"), 0);
    // Takes one of the three UVR rows, so two are pending when the DTF statement comes.
    // expect_rows then has to find the single DTF row and the end right after it.
    ASSERT_EQ(VSD_Next(access_mndc()), 0);
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC WHERE ORIGEN = 'DTF' ORDER BY FECHA"), 0);
    expect_rows({{2021, 5, 2, 9.00, 9.50}});
}

TEST_F(MndcTest, AFailedStatementLeavesItsTextsAndNoRowsToRead) {
    const struct {
        const char* statement;
        const char* backend_text; // part of what RTL_FileErrorText must say
    } cases[] = {
        {"SELEC * FROM MNDC", "syntax error"},
        {"SELECT * FROM NOPE ORDER BY FECHA", "no such table: NOPE"},
        {"SELECT ORIGEN, VALOR_1, VALOR_2 FROM MNDC", "no column FECHA"},
        {"SELECT * FROM MNDC WHERE ORIGEN = 'UVR'; DELETE FROM MNDC", "more than one SQL statement"},
        {"DELETE FROM MNDC", "would change the database"},
        {"   ", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        // A fresh journal for each case, so that the failure count and the last statement below
        // belong to this case alone.
        session().journal = Journal{};
        // A good statement first: the failed one must not leave its rows behind.
        ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC ORDER BY FECHA"), 0);

        EXPECT_NE(VSD_SetSQL(file_of(MNDC), c.statement), 0);
        EXPECT_STRNE(RTL_ErrorText(), "");
        EXPECT_NE(std::string(RTL_FileErrorText(file_of(MNDC))).find(c.backend_text), std::string::npos)
            << "back-end text: " << RTL_FileErrorText(file_of(MNDC));
        EXPECT_EQ(session().journal.statements.back(), c.statement) << "the statement is logged as received";
        // Counted before the read further down, because a read without a result is noted as a
        // failure of its own and would make it 2.
        ASSERT_EQ(session().journal.failures.size(), 1u);
        EXPECT_EQ(session().journal.failures[0].operation, HostOperation::set_sql);
        EXPECT_EQ(session().journal.failures[0].kind, FailureKind::statement_failed);
        EXPECT_NE(session().journal.failures[0].text.find("VSD_SetSQL"), std::string::npos) << session().journal.failures[0].text;
        EXPECT_NE(VSD_Next(access_mndc()), 0) << "no row after a failed statement";
        // The four rows are those of SetUp. Both statements with a DELETE must be refused before
        // any of it runs, or the count would drop.
        EXPECT_EQ(db_.row_count(), 4) << "no statement changed the table";
    }
}

TEST_F(MndcTest, TheBackEndTextOfAFailedStatementIsSqlitesOwn) {
    ASSERT_NE(VSD_SetSQL(file_of(MNDC), "SELECT * FROM NOPE"), 0);
    // sqlite3_errmsg speaks of the latest call on the connection, so this comparison has to come
    // before anything else uses db_.
    EXPECT_STREQ(RTL_FileErrorText(file_of(MNDC)), sqlite3_errmsg(db_.db()));
    // The next operation that succeeds clears both texts.
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC"), 0);
    EXPECT_STREQ(RTL_ErrorText(), "");
    EXPECT_STREQ(RTL_FileErrorText(file_of(MNDC)), "");
}

TEST_F(MndcTest, WithoutABackEndTheTableDoesNotExist) {
    // With no back end there is no SQLite to supply a text, so the host gives one in the same
    // words. The statement is still logged, and the failure is noted once; both counts are taken
    // before the last read, which fails in its turn.
    session().index = nullptr;
    EXPECT_NE(VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC"), 0);
    EXPECT_STRNE(RTL_ErrorText(), "");
    EXPECT_STREQ(RTL_FileErrorText(file_of(MNDC)), "no such table: MNDC");
    EXPECT_EQ(session().journal.statements.size(), 1u);
    EXPECT_EQ(session().journal.failures.size(), 1u);
    EXPECT_NE(VSD_Next(access_mndc()), 0);
}

TEST_F(MndcTest, AnInjectedReadFaultStopsTheRowsAndKeepsTheLastRow) {
    testing::FaultInjector faults;
    // read_at counts from 0 and starts over with each statement. That is why the loop runs twice:
    // in both passes read 0 succeeds and read 1 fails.
    faults.inject({.read_at = 1});
    for (int statement = 0; statement < 2; ++statement) {
        SCOPED_TRACE("statement " + std::to_string(statement));
        session().journal.failures.clear();
        ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC WHERE ORIGEN = 'UVR' ORDER BY FECHA"), 0);
        ASSERT_EQ(VSD_Next(access_mndc()), 0) << "read 0 succeeds";
        // A copy, since mndc_record() refers to the live instance and comparing that with itself
        // would prove nothing.
        const MNDC_Record first = mndc_record();
        EXPECT_NE(VSD_Next(access_mndc()), 0) << "read 1 fails";
        EXPECT_STRNE(RTL_ErrorText(), "");
        EXPECT_STRNE(RTL_FileErrorText(file_of(MNDC)), "");
        EXPECT_TRUE(same_bytes(mndc_record(), first)) << "a failed read leaves the record as it was";
        EXPECT_EQ(session().journal.failures.size(), 1u);
        EXPECT_NE(VSD_Next(access_mndc()), 0) << "nothing is read after a failed read";
    }
}

TEST_F(MndcTest, AValueThatDoesNotConvertIsAFailedReadNamingColumnAndValue) {
    // Written with plain SQL because insert_mndc_row takes a DATE and could not store such a text.
    // As text '2021-05-01' sorts before '2021-13x' (the sixth character is '0' against '1'), so
    // the good row is read first and the bad one second.
    db_.exec("INSERT INTO MNDC VALUES ('BAD', '2021-05-01', 1, 2), ('BAD', '2021-13x', 3, 4)");
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC WHERE ORIGEN = 'BAD' ORDER BY FECHA"), 0);
    ASSERT_EQ(VSD_Next(access_mndc()), 0);
    EXPECT_NE(VSD_Next(access_mndc()), 0);
    const std::string text = RTL_FileErrorText(file_of(MNDC));
    EXPECT_NE(text.find("FECHA"), std::string::npos) << text;
    EXPECT_NE(text.find("'2021-13x'"), std::string::npos) << text;
    // The failed row carries 3 and 4, so a 3 here would mean that it had been partly copied before
    // its date was refused.
    EXPECT_EQ(REAL{mndc_record().VALOR_1}, 1.0) << "the record keeps the last good row";
    EXPECT_EQ(session().journal.failures.size(), 1u);
}

// A back end whose cursors hold their first rows ready, as the run's cache does, and deliver
// the rest by next(). A cursor owns its rows: a host that read them after the cursor went would
// read freed memory.
class ReadyIndex final : public IndexBackend {
  public:
    // The rows of one statement: those handed over together by take_ready(), and those that next()
    // delivers one by one.
    struct Result {
        std::vector<MNDC_Record> ready, later;
    };
    std::map<std::string, Result> results;

    class Cursor final : public IndexCursor {
      public:
        explicit Cursor(Result result) : result_(std::move(result)) {}
        // Gives the rows once. std::exchange returns the old flag, so the first call sees false
        // and gets them, and a later call gets an empty span. The span points into result_ and is
        // good only as long as the cursor lives.
        std::span<const MNDC_Record> take_ready() noexcept override {
            return std::exchange(taken_, true) ? std::span<const MNDC_Record>{} : std::span<const MNDC_Record>(result_.ready);
        }
        bool next(MNDC_Record& row, std::string& error) override {
            // Cleared so that false with an empty text reads as the end of the rows, and not as a
            // failure.
            error.clear();
            if (at_ == result_.later.size()) return false;
            // Copies the columns and leaves the other bytes of the caller's row as they were,
            // which the test of the ready rows checks through host_016.
            copy_mndc_columns(result_.later[at_++], row);
            return true;
        }

      private:
        Result result_;
        bool taken_ = false;
        std::size_t at_ = 0;
    };
    std::unique_ptr<IndexCursor> run(const std::string& statement, std::string& error) override {
        // A statement that was not set up fails as a back end reports it: null, with the reason in
        // error. Asking count() first matters, because results[statement] would add an empty
        // result and the statement would then succeed.
        if (!results.count(statement)) {
            error = "no such table: MNDC";
            return nullptr;
        }
        // The cursor gets its own copy, so the same statement can be run again from its first row
        // and the rows do not depend on the map.
        return std::make_unique<Cursor>(results[statement]);
    }
};

MNDC_Record index_row(unsigned month, double v1) {
    MNDC_Record r{};
    r.FECHA = DATE_make(2021, month, 1);
    // Four bytes: the three letters and the terminator.
    std::memcpy(r.ORIGEN, "UVR", 4);
    r.VALOR_1 = v1;
    // Halving changes only the exponent of a binary floating-point number, so 1.1 / 2 is exactly
    // the double written 0.55, and expect_rows can compare with ==.
    r.VALOR_2 = v1 / 2;
    return r;
}

TEST_F(VasdorTest, RowsACursorHoldsReadyAreReadFirstThenItsOwnAndANewStatementDropsThem) {
    ReadyIndex index;
    index.results["A"] = {{index_row(1, 1.1), index_row(2, 1.2)}, {index_row(3, 1.3)}};
    index.results["B"] = {{index_row(7, 7.7)}, {}};
    session().index = &index;
    // Non-zero bytes in the whole record first, so that a read that overwrote or cleared host_016
    // would show.
    fill_pattern(mndc_record(), 5);
    const MNDC_Record before = mndc_record();

    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "A"), 0);
    expect_rows({{2021, 1, 1, 1.1, 0.55}, {2021, 2, 1, 1.2, 0.6}, {2021, 3, 1, 1.3, 0.65}});
    EXPECT_EQ(std::memcmp(mndc_record().host_016, before.host_016, sizeof before.host_016), 0) << "only the columns are filled";
    // Two ready rows, one row from next() and the read that met the end: the last one counts too.
    EXPECT_EQ(access_mndc()->reads, 4);

    // Left after one of its ready rows: the next statement's rows come, not the rest of A's.
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "A"), 0);
    // Leaves A with one ready row and one row still in its cursor; neither may turn up after B is
    // run.
    ASSERT_EQ(VSD_Next(access_mndc()), 0);
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "B"), 0);
    expect_rows({{2021, 7, 1, 7.7, 3.85}});

    // And after a failed statement, nothing is left to read.
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "A"), 0);
    ASSERT_EQ(VSD_Next(access_mndc()), 0);
    EXPECT_NE(VSD_SetSQL(file_of(MNDC), "C"), 0);
    EXPECT_NE(VSD_Next(access_mndc()), 0);
    // The journal is not cleared in this test, so the 2 also shows that the reads that met the end
    // of A and of B were not noted as failures.
    EXPECT_TRUE(session().journal.failures.size() == 2u) << "the failed statement and the read without a result";
}

TEST_F(VasdorTest, AReadyRowIsReadLikeAnyOtherOnlyFromTheThreadsOwnTable) {
    ReadyIndex index;
    index.results["A"] = {{index_row(1, 1.1), index_row(2, 1.2)}, {}};
    session().index = &index;
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "A"), 0);
    ASSERT_EQ(VSD_Next(access_mndc()), 0); // the cursor's rows are now held ready

    // Texts left by an earlier failure are cleared by a read of a ready row, as by any read.
    EXPECT_NE(VSD_Append(file_of(MSP)), 0);
    session().mndc_file.error = "left over";
    ASSERT_STRNE(RTL_ErrorText(), "");

    // A table that is not the thread's own is refused, rows ready in it or not, and nothing of
    // it is read; so it is on a thread whose session the read itself creates.
    const MNDC_Record stray[] = {index_row(9, 9.9)};
    VSD_Table stranger;
    // One row is held ready in the foreign table, so a read that looked at the rows before it
    // checked whose table it is would wrongly succeed.
    stranger.ready = stray;
    for (VSD_Table* wrong : {&stranger, static_cast<VSD_Table*>(nullptr)}) {
        EXPECT_NE(VSD_Next(wrong), 0);
        EXPECT_STRNE(RTL_ErrorText(), "");
    }
    // The new thread has its own session and journal, so its failure counts as 1 there and does
    // not add to the 3 of this thread.
    std::thread([&] {
        EXPECT_NE(VSD_Next(&stranger), 0);
        EXPECT_EQ(session().journal.failures.size(), 1u);
    }).join();
    EXPECT_EQ(stranger.ready.size(), 1u);
    EXPECT_EQ(session().journal.failures.size(), 3u) << "the append and the two reads of a wrong table";

    session().mndc_file.error = "left over";
    ASSERT_EQ(VSD_Next(access_mndc()), 0);
    EXPECT_STREQ(RTL_ErrorText(), "");
    EXPECT_STREQ(RTL_FileErrorText(file_of(MNDC)), "");
    EXPECT_EQ(REAL{mndc_record().VALOR_1}, 1.2) << "the second row, not skipped by the refused reads";
    // The two rows that were read. The refused reads of the wrong tables are not counted here.
    EXPECT_EQ(access_mndc()->reads, 2);
    // The end of the rows, which is no failure: the count stays at 3.
    EXPECT_NE(VSD_Next(access_mndc()), 0);
    EXPECT_EQ(session().journal.failures.size(), 3u);
}

// A back end whose statement or rows throw, as a broken driver might.
class ThrowingIndex final : public IndexBackend {
  public:
    // Overrides next() alone, so the exception comes from a read, after the statement has
    // succeeded.
    class Cursor final : public IndexCursor {
      public:
        bool next(MNDC_Record&, std::string&) override { throw std::bad_alloc(); }
    };
    // Chooses where the back end throws: true in the statement itself, false at the first read of
    // the cursor it hands out.
    bool throw_on_run = true;
    std::unique_ptr<IndexCursor> run(const std::string&, std::string&) override {
        if (throw_on_run) throw std::runtime_error("driver exploded");
        return std::make_unique<Cursor>();
    }
};

TEST_F(VasdorTest, ExceptionsOfTheBackEndBecomeFailuresAndDoNotEscape) {
    ThrowingIndex index;
    session().index = &index;
    EXPECT_NE(VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC"), 0);
    EXPECT_NE(std::string(RTL_FileErrorText(file_of(MNDC))).find("driver exploded"), std::string::npos);

    index.throw_on_run = false;
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC"), 0);
    EXPECT_NE(VSD_Next(access_mndc()), 0);
    EXPECT_STRNE(RTL_ErrorText(), "");
    // One failure for each exception, the one from run() and the one from next().
    EXPECT_EQ(session().journal.failures.size(), 2u);
}

TEST_F(VasdorTest, OperationsRefuseTheWrongFileOrTable) {
    Session& s = session();
    // None of these cases opens a result, so the read-next without a statement finds no cursor,
    // whatever ran before it in the list.
    const struct {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"statement on RRU", [] { return VSD_SetSQL(file_of(RRU), "SELECT 1"); }},
        {"statement on no file", [] { return VSD_SetSQL(nullptr, "SELECT 1"); }},
        {"no statement", [] { return VSD_SetSQL(file_of(MNDC), nullptr); }},
        {"read-next on no table", [] { return int{VSD_Next(nullptr)}; }},
        {"read-next without a statement", [] { return int{VSD_Next(access_mndc())}; }},
        {"append to MSP", [] { return VSD_Append(file_of(MSP)); }},
        {"append to no file", [] { return VSD_Append(nullptr); }},
        {"rewrite of RRU", [] { return VSD_Rewrite(file_of(RRU)); }},
        {"rewrite of MNDC", [] { return VSD_Rewrite(file_of(MNDC)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.journal.failures.clear();
        EXPECT_NE(c.call(), 0);
        EXPECT_STRNE(RTL_ErrorText(), "");
        EXPECT_EQ(s.journal.failures.size(), 1u);
    }
    // Refused operations must leave no mark but their failure: even the text sent to RRU is
    // missing from the logged statements.
    EXPECT_TRUE(s.journal.statements.empty());
    EXPECT_TRUE(s.journal.trace.empty());
    EXPECT_EQ(s.journal.rewrites, 0);
}

// ---- RRU, MSP and GLO_TAB_N ----

TEST_F(VasdorTest, TraceAppendKeepsAllFifteenHundredBytes) {
    Session& s = session();
    fill_pattern(s.rru, 1);
    ASSERT_EQ(VSD_Append(file_of(RRU)), 0);
    ASSERT_EQ(s.journal.trace.size(), 1u);
    // The pattern has neither zeros nor spaces, so a line that is cut at a terminator, trimmed or
    // short by a byte differs here.
    EXPECT_EQ(s.journal.trace[0], std::string(s.rru.LINEA, RRU_LINEA_WIDTH));

    std::string sunk;
    s.on_trace = [&](std::string_view line, std::string&) {
        sunk = line;
        return true;
    };
    // Another seed than before, so the sink's line cannot be mistaken for the one from the first
    // append.
    fill_pattern(s.rru, 2);
    ASSERT_EQ(VSD_Append(file_of(RRU)), 0);
    EXPECT_EQ(sunk, std::string(s.rru.LINEA, RRU_LINEA_WIDTH));
    EXPECT_EQ(s.journal.trace.size(), 1u) << "a line given to the sink is not kept as well";
}

TEST_F(VasdorTest, RewriteHandsOverTheWholeRowAndCountsOnlyRowsThatLanded) {
    Session& s = session();
    fill_pattern(s.msp, 3);
    ASSERT_EQ(VSD_Rewrite(file_of(MSP)), 0) << "no sink: the row is accepted";
    EXPECT_EQ(s.journal.rewrites, 1);

    // Starts as zeros, so it can equal the patterned row only if the sink was called with that
    // row.
    MSP_Record written{};
    s.on_rewrite = [&](const MSP_Record& row, std::string&) {
        written = row;
        return true;
    };
    ASSERT_EQ(VSD_Rewrite(file_of(MSP)), 0);
    EXPECT_TRUE(same_bytes(written, s.msp)) << "every byte of the row, the host's own fields included";
    EXPECT_EQ(s.journal.rewrites, 2);
}

TEST_F(VasdorTest, QueueAppendCopiesTheWholeEntryBuffer) {
    fill_pattern(GLO_TAB_N, 4);
    // Copied before the buffer changes. The queue must hold copies as well: setting Valor below
    // may alter the second entry but not the first.
    const TAB_N_Entry first = GLO_TAB_N;
    ASSERT_EQ(VSD_TAB_N_Add(), 0);
    GLO_TAB_N.Valor = 42.5;
    ASSERT_EQ(VSD_TAB_N_Add(), 0);
    ASSERT_EQ(queue().size(), 2u);
    EXPECT_TRUE(same_bytes(queue()[0], first)) << "bytes the module never writes are copied too";
    EXPECT_TRUE(same_bytes(queue()[1], GLO_TAB_N));
    EXPECT_EQ(REAL{queue()[1].Valor}, 42.5);
    // A size is a multiple of the alignment, so an odd 97 holds only while the entry is packed to
    // alignment 1.
    EXPECT_EQ(sizeof queue()[0], 97u);
}

TEST_F(VasdorTest, SinksThatRefuseOrThrowMakeTheOperationFail) {
    // A sink can fail in two ways, by answering false with a text or by throwing. Either way the
    // text, or the exception's what(), must end up as the back-end text of the file concerned.
    Session& s = session();
    const struct {
        const char* name;
        std::function<void()> plug;
        std::function<int()> call;
        const VSD_Item* file;
        const char* backend_text;
    } cases[] = {
        {"trace sink refuses",
         [&] { s.on_trace = [](std::string_view, std::string& e) {
             e = "disk full";
             return false;
         }; },
         [] { return VSD_Append(file_of(RRU)); }, &RRU, "disk full"},
        {"trace sink throws",
         [&] { s.on_trace = [](std::string_view, std::string&) -> bool { throw std::runtime_error("sink broke"); }; },
         [] { return VSD_Append(file_of(RRU)); }, &RRU, "sink broke"},
        {"row sink refuses",
         [&] { s.on_rewrite = [](const MSP_Record&, std::string& e) {
             e = "row locked";
             return false;
         }; },
         [] { return VSD_Rewrite(file_of(MSP)); }, &MSP, "row locked"},
        {"row sink throws",
         [&] { s.on_rewrite = [](const MSP_Record&, std::string&) -> bool { throw std::bad_alloc(); }; },
         [] { return VSD_Rewrite(file_of(MSP)); }, &MSP, "bad_alloc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before plug(), because reset() clears the sinks. It also drops the failures
        // of the previous case.
        s.reset();
        c.plug();
        EXPECT_NE(c.call(), 0);
        EXPECT_STRNE(RTL_ErrorText(), "");
        EXPECT_NE(std::string(RTL_FileErrorText(file_of(*c.file))).find(c.backend_text), std::string::npos)
            << RTL_FileErrorText(file_of(*c.file));
        EXPECT_EQ(s.journal.failures.size(), 1u);
        EXPECT_EQ(s.journal.rewrites, 0) << "a rewrite that did not land is not counted";
        EXPECT_TRUE(s.journal.trace.empty());
    }
}

// Each fault of the test wrappers (testing/host_faults.h) fails its operation through the
// host's own seam (the back end, a sink), and the host notes it.
TEST_F(VasdorTest, EveryInjectedFaultMakesItsOperationFailAndBeNoted) {
    Session& s = session();
    TestMndcDb db;
    insert_mndc_row(db.db(), "UVR", DATE_make(2021, 5, 1), 1.2, 1.1);
    SqliteIndex index(db.db());
    const struct {
        const char* flag;
        testing::HostFaults faults;
        HostOperation operation;
        // The read_at case answers 0 if its statement fails, so the check for non-zero passes only
        // when it is the read that failed.
        std::function<int()> call;
        // Tells whether the operation left any effect: a row to read, a changed record, a counted
        // rewrite, a trace line or a queue entry.
        std::function<bool()> nothing_landed;
    } cases[] = {
        {"set_sql", {.set_sql = true}, HostOperation::set_sql,
         [] { return VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC"); },
         [] { return VSD_Next(access_mndc()) != 0; }},
        {"read_at", {.read_at = 0}, HostOperation::read_next,
         [] { return VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC") == 0 ? int{VSD_Next(access_mndc())} : 0; },
         [] { return mndc_record().VALOR_1 == 0.0; }},
        {"rewrite", {.rewrite = true}, HostOperation::rewrite, [] { return VSD_Rewrite(file_of(MSP)); },
         [&] { return s.journal.rewrites == 0; }},
        {"trace_append", {.trace_append = true}, HostOperation::append, [] { return VSD_Append(file_of(RRU)); },
         [&] { return s.journal.trace.empty(); }},
        {"queue_append", {.queue_append = true}, HostOperation::queue_add, [] { return VSD_TAB_N_Add(); },
         [] { return queue().empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // Clears the index pointer along with the rest, so the index is plugged in again below for
        // each case.
        s.reset();
        reset_globals();
        s.index = &index;
        testing::FaultInjector injector;
        injector.inject(c.faults);
        EXPECT_NE(c.call(), 0);
        EXPECT_STRNE(RTL_ErrorText(), "");
        ASSERT_EQ(s.journal.failures.size(), 1u);
        EXPECT_EQ(s.journal.failures[0].operation, c.operation);
        EXPECT_NE(s.journal.failures[0].text.find("injected fault"), std::string::npos) << s.journal.failures[0].text;
        // Asked last, because for set_sql this is itself a read that fails and adds a second
        // failure to the journal.
        EXPECT_TRUE(c.nothing_landed());
    }
    // db and index are locals and end before TearDown runs, so the session must let go of its
    // cursor and its back end here.
    s.reset();
}

// ---- stop prompt ----

TEST_F(VasdorTest, StopPromptIsShownAndAlwaysKept) {
    Session& s = session();
    ::testing::internal::CaptureStderr();
    RTL_StopPrompt("SQL statement failed MNDC no such table: MNDC");
    RTL_StopPrompt(nullptr);
    // Without a sink the prompt goes to stderr with a line end. The null prompt counts as an empty
    // text, which gives the second line end.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SQL statement failed MNDC no such table: MNDC\n\n");

    std::vector<std::string> shown;
    s.on_prompt = [&](std::string_view text) { shown.emplace_back(text); };
    RTL_StopPrompt("second");
    s.on_prompt = [](std::string_view) { throw std::runtime_error("console gone"); };
    // The sink's exception must not reach the caller. The prompt is kept in the journal although
    // it could not be shown.
    RTL_StopPrompt("third");

    EXPECT_EQ(shown, std::vector<std::string>{"second"});
    EXPECT_EQ(s.journal.prompts,
              (std::vector<std::string>{"SQL statement failed MNDC no such table: MNDC", "", "second", "third"}));
    ASSERT_EQ(s.journal.failures.size(), 1u) << "the prompt that could not be shown is noted";
    EXPECT_NE(s.journal.failures[0].text.find("console gone"), std::string::npos);
    EXPECT_EQ(s.journal.failures[0].operation, HostOperation::stop_prompt);
    EXPECT_EQ(s.journal.failures[0].kind, FailureKind::internal);
}

// ---- control API ----

TEST_F(VasdorTest, ResetGivesAFreshThreadState) {
    Session& s = session();
    TestMndcDb db;
    SqliteIndex index(db.db());
    // Every part of the session is made dirty first: the records with patterns, then the sinks, an
    // open result, error texts from a refused rewrite, and a prompt. A part that reset() forgot
    // would show below.
    fill_pattern(s.msp, 5);
    fill_pattern(s.cmp, 6);
    fill_pattern(s.pcpr, 7);
    fill_pattern(s.mndc, 8);
    fill_pattern(s.rru, 9);
    s.index = &index;
    s.on_trace = [](std::string_view, std::string&) { return true; };
    s.on_rewrite = [](const MSP_Record&, std::string& error) {
        error = "refused";
        return false;
    };
    s.on_prompt = [](std::string_view) {};
    s.on_queue = [](const TAB_N_Entry&, std::string&) { return true; };
    ASSERT_EQ(VSD_SetSQL(file_of(MNDC), "SELECT * FROM MNDC"), 0);
    EXPECT_NE(VSD_Rewrite(file_of(MSP)), 0);
    RTL_StopPrompt("x");

    s.reset();
    EXPECT_TRUE(same_bytes(s.msp, MSP_Record{}));
    EXPECT_TRUE(same_bytes(s.cmp, CMP_Record{}));
    EXPECT_TRUE(same_bytes(s.pcpr, PCPR_Record{}));
    EXPECT_TRUE(same_bytes(s.mndc, MNDC_Record{}));
    EXPECT_TRUE(same_bytes(s.rru, RRU_Record{}));
    EXPECT_EQ(s.index, nullptr);
    EXPECT_FALSE(s.on_trace || s.on_rewrite || s.on_prompt || s.on_queue);
    EXPECT_TRUE(s.journal.statements.empty() && s.journal.prompts.empty() && s.journal.trace.empty() &&
                s.journal.failures.empty());
    EXPECT_EQ(s.journal.rewrites, 0);
    EXPECT_STREQ(RTL_ErrorText(), "");
    EXPECT_STREQ(RTL_FileErrorText(file_of(MSP)), "");
    // The cursor depends on db, a local of this test, so it has to be gone before the test
    // returns.
    EXPECT_EQ(s.access_mndc.cursor, nullptr) << "the last statement's rows are gone";
}

TEST_F(VasdorTest, ResetGlobalsZeroFillsTheGlobalsAndEmptiesTheQueue) {
    assign_text(GLO_ANO, "2021");
    assign_text(GLO_MES, "05");
    assign_text(GLO_STRING, "PF");
    GLO_NUMERO = 7;
    GLO_VALORES = 1.5;
    GLO_TASA = 2.5;
    fill_pattern(GLO_TAB_N, 10);
    // Puts an entry into the queue, so that the check for an empty queue at the end means
    // something.
    ASSERT_EQ(VSD_TAB_N_Add(), 0);

    reset_globals();
    // Compares the full capacity, not just up to a terminator: a reset that cleared only the first
    // byte would leave "021" of the year behind and fail.
    const char zeros[GLO_TEXT_CAPACITY] = {};
    EXPECT_EQ(std::memcmp(GLO_ANO, zeros, sizeof zeros), 0);
    EXPECT_EQ(std::memcmp(GLO_MES, zeros, sizeof zeros), 0);
    EXPECT_EQ(std::memcmp(GLO_STRING, zeros, sizeof zeros), 0);
    EXPECT_EQ(GLO_NUMERO, 0);
    EXPECT_EQ(GLO_VALORES, 0.0);
    EXPECT_EQ(GLO_TASA, 0.0);
    EXPECT_TRUE(same_bytes(GLO_TAB_N, TAB_N_Entry{}));
    EXPECT_TRUE(queue().empty());
}

TEST(AssignText, CutsToCapacityLessOneAndClearsTheRest) {
    // Capacity 4 leaves three bytes for text, so "abcd" becomes "abc". The last case is four
    // bytes, the final two forming one UTF-8 character; a plain cut at three would keep half of
    // it, so the whole character is dropped and "ab" remains. Spaces are kept.
    const struct {
        const char* text;
        const char* stored;
    } cases[] = {{"", ""}, {"ab", "ab"}, {"abc", "abc"}, {"abcd", "abc"}, {"abcdefgh", "abc"}, {" a ", " a "}, {"ab\xc3\x91", "ab"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One byte more than the capacity passed below; the fifth byte is a guard that must keep
        // its 'X'.
        char field[5];
        std::memset(field, 'X', sizeof field);
        assign_text(field, 4, c.text);
        EXPECT_STREQ(field, c.stored);
        // Looks at each byte from the end of the text up to the capacity: for "ab" these are bytes
        // 2 and 3, which held 'X' before the call.
        for (std::size_t i = std::strlen(c.stored); i < 4; ++i) {
            EXPECT_EQ(field[i], '\0') << "byte " << i;
        }
        EXPECT_EQ(field[4], 'X') << "nothing is written past the capacity";

        // A field given as an array of its capacity stores the same bytes.
        struct {
            char field[4];
            // Members of type char need no padding, so this guard lies directly behind the array.
            char after;
        } sized;
        std::memset(&sized, 'X', sizeof sized);
        assign_text(sized.field, c.text);
        EXPECT_EQ(std::memcmp(sized.field, field, sizeof sized.field), 0);
        EXPECT_EQ(sized.after, 'X') << "nothing is written past the array";
    }
    char untouched = 'X';
    // With capacity 0 there is no room even for the terminator, so nothing may be written.
    assign_text(&untouched, 0, "abc");
    EXPECT_EQ(untouched, 'X');
}

} // namespace
} // namespace trelm::refhost
