// Tests of the SQLite back end of MNDC on its own: how the columns of a row become the
// MNDC record, and which values are failed reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "refhost/sqlite_index.h"
#include "testing/test_mndc_db.h"

namespace trelm::refhost {
namespace {

// REAL fields of the packed records are unaligned: the checks read them by value (REAL{...}),
// never through a reference.

// Runs statement on db and reads its first row into row; answers the read's error ("" when
// a row came).
std::string read_first(TestMndcDb& db, const std::string& statement, MNDC_Record& row) {
    // The index may go away before the cursor does, because the cursor holds the connection and
    // its own statement. On return the cursor is destroyed first, which finalizes the statement
    // while db is still open.
    SqliteIndex index(db.db());
    std::string error;
    std::unique_ptr<IndexCursor> cursor = index.run(statement, error);
    if (cursor == nullptr) {
        return "statement failed: " + error;
    }
    // A false from next() means either the end of the result or a failed read, and only the error
    // text tells them apart. An end becomes "no row", so that the empty answer is left for a row
    // that came.
    if (!cursor->next(row, error)) {
        return error.empty() ? "no row" : error;
    }
    return "";
}

TEST(SqliteIndex, FillsTheRecordByColumnNameAndKeepsTheOtherBytes) {
    TestMndcDb db;
    // Four characters go in, one more than ORIGEN keeps beside its terminating zero. 1.25 and -0.5
    // are exact in binary, so they can be compared with equality below.
    insert_mndc_row(db.db(), "UVRX", DATE_make(2021, 5, 1), 1.25, -0.5);
    MNDC_Record row;
    // The cursor converts into a copy of the caller's row and then assigns the copy back, so this
    // fill pattern must survive wherever no column writes.
    std::memset(&row, 0x5A, sizeof row);
    // The columns in another order than the table's: the record is filled by name.
    ASSERT_EQ(read_first(db, "SELECT VALOR_2, FECHA, ORIGEN, VALOR_1 FROM MNDC", row), "");
    EXPECT_EQ(DATE_compare(row.FECHA, DATE_make(2021, 5, 1)), 0);
    EXPECT_EQ(REAL{row.VALOR_1}, 1.25);
    EXPECT_EQ(REAL{row.VALOR_2}, -0.5);
    EXPECT_STREQ(row.ORIGEN, "UVR") << "the origin is cut to the field";
    for (const unsigned char b : row.host_016) {
        EXPECT_EQ(b, 0x5A) << "a byte no column fills keeps its value";
    }
}

// The parts of a date are read as numbers and checked only against the range of their fields:
// leading zeros are accepted, and so is 31 February, since no calendar is consulted.
TEST(SqliteIndex, ReadsEveryDateTheDateBytesCanHold) {
    const struct {
        const char* text;
        unsigned year, month, day;
    } cases[] = {
        {"2021-05-01", 2021, 5, 1},       {"0-0-0", 0, 0, 0},          {"65535-255-255", 65535, 255, 255},
        {"0002021-0005-00001", 2021, 5, 1}, {"2021-02-31", 2021, 2, 31}, {"21-5-1", 21, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TestMndcDb db;
        db.exec(std::string("INSERT INTO MNDC VALUES ('UVR', '") + c.text + "', 1, 2)");
        MNDC_Record row{};
        ASSERT_EQ(read_first(db, "SELECT * FROM MNDC", row), "");
        EXPECT_EQ(DATE_year(row.FECHA), c.year);
        EXPECT_EQ(row.FECHA.month, c.month);
        EXPECT_EQ(row.FECHA.day, c.day);
    }
}

// The values are spliced in as SQL source, so a case can also be NULL, a blob, or 9e999, a literal
// too large for a double that SQLite reads as infinity.
TEST(SqliteIndex, AValueThatIsNoDateOrNumberIsAFailedReadNamingColumnAndValue) {
    const struct {
        const char* values; // the row as SQL values: ORIGEN, FECHA, VALOR_1, VALOR_2
        const char* column;
        const char* shown; // how the message shows the value
    } cases[] = {
        {"'UVR', '2021/05/01', 1, 2", "FECHA", "'2021/05/01'"},
        {"'UVR', '2021-05', 1, 2", "FECHA", "'2021-05'"},
        {"'UVR', '2021-05-01 ', 1, 2", "FECHA", "'2021-05-01 '"},
        {"'UVR', ' 2021-05-01', 1, 2", "FECHA", "' 2021-05-01'"},
        {"'UVR', '-1-05-01', 1, 2", "FECHA", "'-1-05-01'"},
        {"'UVR', '65536-01-01', 1, 2", "FECHA", "'65536-01-01'"},
        {"'UVR', '2021-256-01', 1, 2", "FECHA", "'2021-256-01'"},
        {"'UVR', '2021-01-256', 1, 2", "FECHA", "'2021-01-256'"},
        {"'UVR', '99999999999999999999-1-1', 1, 2", "FECHA", "'99999999999999999999-1-1'"},
        {"'UVR', '', 1, 2", "FECHA", "''"},
        {"'UVR', NULL, 1, 2", "FECHA", "NULL"},
        {"'UVR', 20210501, 1, 2", "FECHA", "20210501"}, // the TEXT column keeps it as the text '20210501'
        {"'UVR', '2021-05-01', 'abc', 2", "VALOR_1", "'abc'"},
        {"'UVR', '2021-05-01', NULL, 2", "VALOR_1", "NULL"},
        {"'UVR', '2021-05-01', 1, x'00ff'", "VALOR_2", "BLOB"},
        {"'UVR', '2021-05-01', 9e999, 2", "VALOR_1", "MNDC row ORIGEN 'UVR', FECHA '2021-05-01': column VALOR_1 holds Inf, which is not a finite number"},
        {"'UVR', '2021-05-01', 1, -9e999", "VALOR_2", "holds -Inf, which is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        TestMndcDb db;
        db.exec(std::string("INSERT INTO MNDC VALUES (") + c.values + ")");
        MNDC_Record row{};
        // No case stores 77. In the VALOR_2 cases VALOR_1 has already been read as 1 when the read
        // fails, so a record filled column by column would show 1 here.
        row.VALOR_1 = 77.0;
        const std::string error = read_first(db, "SELECT * FROM MNDC", row);
        // "column " followed by the name occurs in both message forms, the one for a value of the
        // wrong kind and the longer one for a number that is not finite.
        EXPECT_NE(error.find(std::string("column ") + c.column), std::string::npos) << error;
        EXPECT_NE(error.find(c.shown), std::string::npos) << error;
        EXPECT_EQ(REAL{row.VALOR_1}, 77.0) << "a failed read leaves the record as it was";
    }
}

TEST(SqliteIndex, ANumberHeldAsTextIsReadOnlyWhenItIsWhollyANumber) {
    // A column declared REAL would turn '2.5' into a number on insert, and the branch of read_real
    // that parses text would not be reached.
    TestMndcDb db(false);
    // Without column types SQLite keeps a text as a text.
    db.exec("CREATE TABLE MNDC (ORIGEN, FECHA, VALOR_1, VALOR_2);"
            "INSERT INTO MNDC VALUES ('UVR', '2021-05-01', '2.5', '-1e-3');");
    MNDC_Record row{};
    ASSERT_EQ(read_first(db, "SELECT * FROM MNDC", row), "");
    EXPECT_EQ(REAL{row.VALOR_1}, 2.5);
    EXPECT_EQ(REAL{row.VALOR_2}, -1e-3);

    // Parsing stops at the x with 2.5 already read; the value is refused because the end of the
    // number is not the end of the text.
    db.exec("UPDATE MNDC SET VALOR_2 = '2.5x'");
    EXPECT_NE(read_first(db, "SELECT * FROM MNDC", row).find("VALOR_2"), std::string::npos);
    // std::from_chars accepts these three spellings, so it is the finiteness check that refuses
    // them. They get the "not a number" message, as the "not a finite number" one is for values
    // SQLite holds as numbers.
    for (const char* not_finite : {"nan", "inf", "-Infinity"}) {
        db.exec(std::string("UPDATE MNDC SET VALOR_2 = '") + not_finite + "'");
        EXPECT_NE(read_first(db, "SELECT * FROM MNDC", row).find("VALOR_2 holds '" + std::string(not_finite) + "', which is not a number"),
                  std::string::npos)
            << not_finite;
    }
}

TEST(SqliteIndex, ANullOriginReadsAsTheEmptyText) {
    TestMndcDb db;
    db.exec("INSERT INTO MNDC VALUES (NULL, '2021-05-01', 1, 2)");
    MNDC_Record row{};
    // Starts from a non-empty origin, so that the empty text below can only come from the read.
    assign_text(row.ORIGEN, "OLD");
    ASSERT_EQ(read_first(db, "SELECT * FROM MNDC", row), "");
    EXPECT_STREQ(row.ORIGEN, "");
}

TEST(SqliteIndex, TheEndOfTheResultIsNoRowWithoutAnError) {
    TestMndcDb db;
    insert_mndc_row(db.db(), "UVR", DATE_make(2021, 5, 1), 1, 2);
    SqliteIndex index(db.db());
    std::string error;
    std::unique_ptr<IndexCursor> cursor = index.run("SELECT * FROM MNDC", error);
    ASSERT_NE(cursor, nullptr) << error;
    MNDC_Record row{};
    EXPECT_TRUE(cursor->next(row, error));
    // The first of these reads meets SQLITE_DONE and drops the statement; the later ones find
    // none. Stepping a finished statement again could restart it and hand out the row a second
    // time.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(cursor->next(row, error)) << "read " << i << " past the end";
        EXPECT_EQ(error, "");
    }
}

TEST(SqliteMndc, RefusesARowItCouldNotReadBack) {
    TestMndcDb db;
    try {
        // SQLite stores a NaN as NULL, which read_real refuses, so such a row could be written but
        // never read.
        insert_mndc_row(db.db(), "UVR", DATE_make(2021, 5, 1), std::nan(""), 1.0);
        FAIL() << "a NaN value was stored";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("VALOR_1"), std::string::npos) << e.what();
    }
    EXPECT_EQ(db.row_count(), 0);
    EXPECT_THROW(create_mndc_table(db.db()), std::runtime_error) << "the table exists already";

    TestMndcDb no_table(false);
    try {
        insert_mndc_row(no_table.db(), "UVR", DATE_make(2021, 5, 1), 1.0, 1.0);
        FAIL() << "a row was stored without a table";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
    }
}

TEST(SqliteMndc, StoresOriginsAsGivenAndDatesZeroFilled) {
    TestMndcDb db;
    // Year 987 has three digits and is expected back as 0987; with four-digit years, comparing the
    // texts gives the order of the dates.
    insert_mndc_row(db.db(), "", DATE_make(987, 5, 1), 1, 2);
    insert_mndc_row(db.db(), "a'b", DATE_make(2021, 12, 31), 3, 4);
    sqlite3_stmt* stmt = nullptr;
    // typeof tells an empty text from NULL, and the rowid order returns the rows as they were
    // inserted.
    ASSERT_EQ(sqlite3_prepare_v2(db.db(), "SELECT ORIGEN, FECHA, typeof(ORIGEN) FROM MNDC ORDER BY rowid", -1, &stmt,
                                 nullptr),
              SQLITE_OK);
    std::vector<std::string> got;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Each text is copied at once, since SQLite's pointer is good only until the next step.
        for (int i = 0; i < 3; ++i) got.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
    }
    sqlite3_finalize(stmt);
    EXPECT_EQ(got, (std::vector<std::string>{"", "0987-05-01", "text", "a'b", "2021-12-31", "text"}))
        << "the empty origin is a text, not NULL";
}

} // namespace
} // namespace trelm::refhost
