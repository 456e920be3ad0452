// Stored data that a database made or changed by hand may hold, through the built tool on each
// back end: every read path (run, explain, export) refuses it as bad input (exit status 2)
// naming the table, the row and the column, and writes nothing.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/schema.h"
#include "store/open_database.h"
#include "testing/db_dump.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"

namespace trelm::db {
namespace {

using testing::TempDb;
using trelm::testing::run_trelm;

// Fixture of the tests that take a back end as their parameter: the suite instantiated at the end
// supplies it, GetParam() hands it to TempDb and on_server() picks the SQL written for it. The
// tests share one course: make a fresh demo or empty database, damage it or write a bad file, run
// the built tool, then check exit status and message, and mostly that the fingerprint is as
// before. The plain StoredData tests further down rest on SQLite functions such as typeof and
// char, so they take no parameter.
class StoredDataOn : public testing::OnBackend {};

// A damage of a demo database, written for each back end, and what the command must say.
struct Damage {
    // Matched as text by command_args, where a word other than explain or export gives a run. The
    // export case also makes the test run the period first.
    const char* command;    // run, explain or export
    const char* sqlite_sql; // SQLite keeps 9e999 as infinity (and a NaN as NULL)
    const char* pg_sql;     // PostgreSQL keeps 'NaN' and 'Infinity'
    // Looked for apart from the column, as a piece of the message, so it may stop early: the MNDC
    // cases end at FECHA because a subquery picks the date.
    const char* where;      // the table and row named
    const char* column;
    // The stored value as the message spells it. It differs between back ends where the PostgreSQL
    // statement stores NaN and the SQLite one an infinity, as for CMP: "inf" here, "nan" there.
    const char* sqlite_shown;
    const char* pg_shown;
};

// The period and the loan are fixed to match the damage statements: P-0000007 is the loan they
// alter, so explain has to read the damaged rows when it settles that loan for 2024-06.
std::vector<std::string> command_args(const std::string& command, const std::string& db) {
    if (command == "explain") return {"explain", "--db", db, "--period", "2024-06", "--loan", "P-0000007"};
    if (command == "export") return {"export", "--db", db, "--period", "2024-06"};
    return {"run", "--db", db, "--period", "2024-06"};
}

// The command must stop at the damaged number before it writes to the database or to standard
// output. Status, place, column and value are checked apart, so a failure shows which part of the
// message moved.
TEST_P(StoredDataOn, ANumberThatIsNotFiniteIsBadInputOnEveryReadPath) {
    // Picks the newest UVR row. ORIGEN is tested again outside the subquery because a row of
    // another ORIGEN may carry the same date and would be damaged too.
    const char* const last_uvr = "FECHA = (SELECT MAX(FECHA) FROM MNDC WHERE ORIGEN = 'UVR') AND ORIGEN = 'UVR'";
    // Damage holds plain character pointers, so these two strings are named locals that outlive
    // the loop. A c_str() of a temporary would dangle before its case was run.
    const std::string mndc_sqlite = std::string("UPDATE MNDC SET VALOR_1 = -9e999 WHERE ") + last_uvr;
    const std::string mndc_pg = std::string("UPDATE MNDC SET VALOR_1 = 'NaN' WHERE ") + last_uvr;
    // The last case names RUN_ID 1 because the loop makes one run in a fresh demo database before
    // it damages that run's first line for the loan.
    const Damage cases[] = {
        {"run", "UPDATE MSP SET GLO_TASA = 9e999 WHERE N_PRESTAMO = 'P-0000007'",
         "UPDATE MSP SET GLO_TASA = 'Infinity' WHERE N_PRESTAMO = 'P-0000007'", "table MSP, row N_PRESTAMO \"P-0000007\"", "GLO_TASA",
         "inf", "inf"},
        {"run", "UPDATE CMP SET Tasa_i = 9e999 WHERE TIPO = 'LIBRANZA'", "UPDATE CMP SET Tasa_i = 'NaN' WHERE TIPO = 'LIBRANZA'",
         "table CMP, row TIPO \"LIBRANZA\"", "Tasa_i", "inf", "nan"},
        {"run", "UPDATE BALANCES SET BALANCE = -9e999 WHERE N_PRESTAMO = 'P-0000007' AND KIND = 'outstanding'",
         "UPDATE BALANCES SET BALANCE = '-Infinity' WHERE N_PRESTAMO = 'P-0000007' AND KIND = 'outstanding'",
         "table BALANCES, row N_PRESTAMO \"P-0000007\", KIND \"outstanding\"", "BALANCE", "-inf", "-inf"},
        {"run", mndc_sqlite.c_str(), mndc_pg.c_str(), "table MNDC, row ORIGEN \"UVR\", FECHA", "VALOR_1", "-inf", "nan"},
        {"explain", mndc_sqlite.c_str(), mndc_pg.c_str(), "table MNDC, row ORIGEN \"UVR\", FECHA", "VALOR_1", "-inf", "nan"},
        {"export", "UPDATE TAB_N SET Valor = 9e999 WHERE LINE_NO = 1 AND N_PRESTAMO = 'P-0000007'",
         "UPDATE TAB_N SET Valor = 'Infinity' WHERE LINE_NO = 1 AND N_PRESTAMO = 'P-0000007'",
         "table TAB_N, row RUN_ID 1, N_PRESTAMO \"P-0000007\", LINE_NO 1", "Valor", "inf", "inf"},
    };
    for (const Damage& c : cases) {
        const std::string sql = on_server() ? c.pg_sql : c.sqlite_sql;
        SCOPED_TRACE(std::string(c.command) + " after " + sql);
        // A new database for each case keeps the damages from adding up; otherwise the command
        // could stop at an earlier case's row and name the wrong table.
        TempDb db("not_finite", GetParam());
        testing::make_demo_db(db.path(), 20);
        // Export reads the lines a run has stored, so the run has to come before the damage: the
        // UPDATE of TAB_N needs a line to change, and a run made afterwards would write its own.
        if (std::string(c.command) == "export") {
            ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
        }
        testing::exec_sql(db.path(), sql);
        // Taken after the damage, so that the comparison at the end shows what the command itself
        // wrote.
        const std::string before = testing::fingerprint(db.path());
        auto result = run_trelm(command_args(c.command, db.path()));
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(c.where), std::string::npos) << result.err;
        // For the CMP case this gives "column Tasa_i: holds inf; expected a finite number" on
        // SQLite and "holds nan" in the same place on PostgreSQL.
        const std::string what =
            std::string("column ") + c.column + ": holds " + (on_server() ? c.pg_shown : c.sqlite_shown) + "; expected a finite number";
        EXPECT_NE(result.err.find(what), std::string::npos) << result.err;
        // An export that failed halfway would leave rows on standard output for a script to take
        // as complete, so even a header counts as a failure here.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(testing::fingerprint(db.path()), before);
    }
}

// A plain cut at 4 bytes would fall after 0xC3, the first half of the e-acute. The cut has to move
// back to the start of that character, which leaves the three bytes "KKK".
TEST_P(StoredDataOn, AMultibyteConceptCodeIsPostedCutBetweenCharacters) {
    TempDb db("multibyte_code", GetParam());
    testing::make_demo_db(db.path(), 20);
    // 5 bytes ("KKK" and a two-byte e-acute); a posted concept holds 4 bytes.
    testing::exec_sql(db.path(), "UPDATE CMP SET Cpto_k = 'KKK\xc3\xa9' WHERE TIPO = 'LIBRANZA'");
    auto run = run_trelm({"run", "--db", db.path(), "--period", "2024-06"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto exported = run_trelm({"export", "--db", db.path(), "--period", "2024-06"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The commas on both sides make this match a whole CSV field, so a longer concept that merely
    // starts with KKK does not pass.
    EXPECT_NE(exported.out.find(",KKK,"), std::string::npos) << exported.out;
    EXPECT_EQ(exported.out.find("KKK\xc3"), std::string::npos) << "half a character was posted";
}

// Both back ends must give the same message, though PostgreSQL would refuse such bytes itself and
// SQLite would store them. That holds if the import checks the text before the database sees it.
TEST_P(StoredDataOn, ImportRefusesTextsThatAreNotUtf8OrHoldANulAlike) {
    struct Case {
        // A std::string and not a pointer, because one of the files holds a NUL byte that would
        // end a C string.
        std::string csv;
        std::string message;
    };
    const Case cases[] = {
        {"N_PRESTAMO,EMPLEADO\nL-1,E-1\nL-2,Jos\xe9\n", ":3:2: column EMPLEADO: \"Jos\\xE9\" is not UTF-8 text (byte 4 is 0xE9)"},
        {"N_PRESTAMO,EMPLEADO\nL-1,E-1\nL-\xff,E-2\n", ":3:1: column N_PRESTAMO: \"L-\\xFF\" is not UTF-8 text (byte 3 is 0xFF)"},
        {std::string("N_PRESTAMO,EMPLEADO\nL-1,E-1\nL-2\0after,E-2\n", 42),
         ":3:1: column N_PRESTAMO: \"L-2\\0after\" holds a NUL byte (at byte 4)"},
        {"N_PRESTAMO,CANT_1\nL-1,+-5\n", ":2:2: column CANT_1: \"+-5\" is not a whole number"},
    };
    for (const Case& c : cases) {
        TempDb db("import_utf8", GetParam());
        // A database from init has the tables and no loans, so the count of MSP at the end is the
        // number of rows the import left behind.
        ASSERT_EQ(run_trelm({"init", db.path()}).status, 0);
        trelm::testing::TempFile file(c.csv, ".csv");
        auto result = run_trelm({"import", "--db", db.path(), "MSP", file.path().string()});
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(file.path().string() + c.message), std::string::npos) << result.err;
        // Opened after the tool has ended, so this sees what was committed. In the first three
        // files the row L-1 is good and comes before the bad one; a count of zero shows that it
        // was not kept.
        auto connection = store::open_database(db.path(), OpenMode::read_only);
        auto count = connection->prepare("SELECT COUNT(*) FROM MSP");
        ASSERT_TRUE(count->step());
        EXPECT_EQ(std::get<std::int64_t>(count->column(0)), 0) << "nothing of the file is loaded";
    }
}

// With its primary key gone a table can hold two rows of one key, and taking either would make the
// result depend on the order of reading. The commands must count the rows and refuse.
TEST_P(StoredDataOn, TwoRowsOfOneKeyAreBadInputNamingTheKey) {
    struct Case {
        const char* table;
        const char* duplicate; // a second row for a key, once the table has lost its primary key
        const char* message;
    };
    // The MSP and CMP cases copy a stored row whole; the others write a second row by hand, such
    // as a balance of 5 for a key the demo already has. The messages name the key alone, whatever
    // the other columns hold.
    const Case cases[] = {
        {"MSP", "INSERT INTO MSP SELECT * FROM MSP WHERE N_PRESTAMO = 'P-0000007'",
         "table MSP has 2 rows with N_PRESTAMO \"P-0000007\", which names one row only"},
        {"CMP", "INSERT INTO CMP SELECT * FROM CMP WHERE TIPO = 'UVR'", "table CMP has 2 rows with TIPO \"UVR\", which names one row only"},
        {"PCPR", "INSERT INTO PCPR (ANO, MES, F_INICIAL, F_FINAL) VALUES (2024, 6, '2024-06-02', '2024-06-29')",
         "table PCPR has 2 rows with ANO 2024, MES 6, which names one row only"},
        {"SETTINGS", "INSERT INTO SETTINGS (NAME, SETTING_VALUE) VALUES ('MSP:DEBUGTRELM', '1')",
         "table SETTINGS has 2 rows with NAME \"MSP:DEBUGTRELM\", which names one row only"},
        {"BALANCES", "INSERT INTO BALANCES (N_PRESTAMO, KIND, BALANCE) VALUES ('P-0000007', 'outstanding', 5)",
         "table BALANCES has 2 rows with N_PRESTAMO \"P-0000007\", KIND \"outstanding\", which names one row only"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"run", "explain"}) {
            SCOPED_TRACE(std::string(c.table) + ", " + command);
            // The table is rebuilt below, so run and explain each start from a database of their
            // own.
            TempDb db("duplicate_key", GetParam());
            testing::make_demo_db(db.path(), 20);
            const std::string table = c.table;
            const TableDef& def = table_def(table);
            // The required columns are taken as the key. Inserting at the front reverses their
            // order, and KIND goes in as "kind", so the index must be found by its set of columns,
            // whatever their order or case.
            std::vector<std::string> key; // the key's columns, in another order and case than the schema's
            for (const ColumnDef& column : def.columns)
                if (column.required) key.insert(key.begin(), column.name == "KIND" ? "kind" : column.name);
            // Shows first that the key list does find the index of the intact table. Without this,
            // the EXPECT_FALSE after the rebuild could pass merely because the list was wrong.
            EXPECT_TRUE(store::open_database(db.path(), OpenMode::read_only)->has_unique_index(table, key));
            // CREATE TABLE AS copies columns and rows but no primary key or index. The copy then
            // takes the table's name, and the duplicate can go in, which the old key would have
            // refused.
            testing::exec_sql(db.path(), "CREATE TABLE COPY_OF AS SELECT * FROM " + table + "; DROP TABLE " + table +
                                             "; ALTER TABLE COPY_OF RENAME TO " + table);
            EXPECT_FALSE(store::open_database(db.path(), OpenMode::read_only)->has_unique_index(table, key));
            testing::exec_sql(db.path(), c.duplicate);
            const std::string before = testing::fingerprint(db.path());
            auto result = run_trelm(command_args(command, db.path()));
            EXPECT_EQ(result.status, 2) << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_EQ(testing::fingerprint(db.path()), before);
        }
    }
    // Nor does an import add a second row of a key to such a table.
    TempDb db("duplicate_import", GetParam());
    testing::make_demo_db(db.path(), 5);
    testing::exec_sql(db.path(), "CREATE TABLE COPY_OF AS SELECT * FROM MSP; DROP TABLE MSP; ALTER TABLE COPY_OF RENAME TO MSP");
    const std::string before = testing::fingerprint(db.path());
    trelm::testing::TempFile csv("N_PRESTAMO,EMPLEADO\nL-9,E-9\nP-0000003,E-3\n", ".csv");
    auto imported = run_trelm({"import", "--db", db.path(), "MSP", csv.path().string()});
    EXPECT_EQ(imported.status, 2) << imported.err;
    // Each key is looked up among the stored rows before its row goes in.
    EXPECT_NE(imported.err.find(":3: table MSP already has a row with N_PRESTAMO \"P-0000003\""), std::string::npos) << imported.err;
    EXPECT_EQ(testing::fingerprint(db.path()), before);
}

// Follows a run id past 2147483647 through the upgrade, the run, the list of runs and the export,
// then checks the upper end of 64 bits, where no next id exists.
TEST_P(StoredDataOn, RunIdsPast32BitsAreWrittenAndReadBackAndTheLastOneIsRefused) {
    TempDb db("run_ids", GetParam());
    testing::make_demo_db(db.path(), 5);
    // A database of schema version 1, whose run ids were 32-bit on PostgreSQL, upgraded by the run.
    if (on_server()) {
        // Puts the three RUN_ID columns back to 32 bits and the schema version back to 1, so the
        // run below has to widen them before it can store its id.
        testing::exec_sql(db.path(),
                          "ALTER TABLE TAB_N ALTER COLUMN RUN_ID TYPE INTEGER; ALTER TABLE RUN_PROMPTS ALTER COLUMN RUN_ID TYPE INTEGER; "
                          "ALTER TABLE RUNS ALTER COLUMN RUN_ID TYPE INTEGER; UPDATE TRELM_SCHEMA SET SCHEMA_VERSION = 1");
    } else {
        // SQLite integers hold 64 bits whatever the declared type, so setting the version back is
        // enough here.
        testing::exec_sql(db.path(), "PRAGMA user_version = 1");
    }
    // This is 2^31 - 1, the highest 32-bit id. The next run takes the one after it, 2147483648,
    // which a column left at 32 bits could not hold.
    testing::exec_sql(db.path(), "INSERT INTO RUNS (RUN_ID, ANO, MES, STATUS) VALUES (2147483647, 2024, 5, 'complete')");
    auto run = run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"run\": 2147483648"), std::string::npos) << run.out;
    auto runs = run_trelm({"runs", "--db", db.path()});
    EXPECT_EQ(runs.status, 0) << runs.err;
    EXPECT_NE(runs.out.find("2147483648"), std::string::npos) << runs.out;
    auto exported = run_trelm({"export", "--db", db.path(), "--run", "2147483648"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    // The leading line break ties the match to the start of a row, so period, run and loan must be
    // its first three fields.
    EXPECT_NE(exported.out.find("\n2024-06,2147483648,P-0000001,"), std::string::npos) << exported.out;

    // This is 2^63 - 1. Adding one would overflow a signed 64-bit id, so the next run has to be
    // refused before it writes anything.
    testing::exec_sql(db.path(), "INSERT INTO RUNS (RUN_ID, ANO, MES, STATUS) VALUES (9223372036854775807, 2024, 5, 'complete')");
    const std::string before = testing::fingerprint(db.path());
    auto last = run_trelm({"run", "--db", db.path(), "--period", "2024-06"});
    EXPECT_EQ(last.status, 2) << last.err;
    EXPECT_NE(last.err.find("table RUNS, row RUN_ID 9223372036854775807: it is the highest run id there can be"), std::string::npos)
        << last.err;
    EXPECT_EQ(testing::fingerprint(db.path()), before);
    // The highest id stops new runs, not reading: the list must still be printed with that row in
    // the table.
    EXPECT_EQ(run_trelm({"runs", "--db", db.path()}).status, 0);
}

// SQLite keeps whatever bytes it is given; a UTF8 PostgreSQL database refuses them itself.
TEST(StoredData, ARunRefusesStoredTextsThatAreNotUtf8OrHoldANulNamingThem) {
    struct Case {
        const char* damage;
        const char* message;
    };
    // CAST of a blob to TEXT keeps its bytes unchecked, and char(0) puts a NUL inside a text.
    // "P-0000007" has 9 bytes, so the NUL after it is byte 10. In 55c352 the byte C3 opens a
    // two-byte character but 52, the letter R, cannot continue it. Where the key itself is
    // damaged, the message must name the row by the escaped key.
    const Case cases[] = {
        {"UPDATE MSP SET EMPLEADO = CAST(x'4a6f73e9' AS TEXT) WHERE N_PRESTAMO = 'P-0000007'",
         "table MSP, row N_PRESTAMO \"P-0000007\", column EMPLEADO: \"Jos\\xE9\" is not UTF-8 text (byte 4 is 0xE9)"},
        {"UPDATE MSP SET N_PRESTAMO = 'P-0000007' || char(0) || 'X' WHERE N_PRESTAMO = 'P-0000007'",
         "table MSP, row N_PRESTAMO \"P-0000007\\0X\", column N_PRESTAMO: \"P-0000007\\0X\" holds a NUL byte (at byte 10)"},
        {"UPDATE SETTINGS SET NAME = 'MSP:DEBUG' || char(0) || 'TRELM' WHERE NAME = 'MSP:DEBUGTRELM'",
         "table SETTINGS, row NAME \"MSP:DEBUG\\0TRELM\", column NAME: \"MSP:DEBUG\\0TRELM\" holds a NUL byte"},
        {"UPDATE CMP SET TIPO = CAST(x'55c352' AS TEXT) WHERE TIPO = 'UVR'",
         "table CMP, row TIPO \"U\\xC3R\", column TIPO: \"U\\xC3R\" is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        TempDb db("stored_utf8");
        testing::make_demo_db(db.path(), 20);
        testing::exec_sql(db.path(), c.damage);
        const std::string before = testing::fingerprint(db.path());
        auto result = run_trelm({"run", "--db", db.path(), "--period", "2024-06"});
        EXPECT_EQ(result.status, 2) << c.damage << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.damage << ": " << result.err;
        EXPECT_EQ(testing::fingerprint(db.path()), before);
    }
}

// A rerun leaves out a rewrite that would store what the loan row holds; a row whose text or
// date a hand stored as a BLOB of the same bytes is rewritten all the same, as TEXT.
TEST(StoredData, ARerunRewritesALoanRowWhoseTextsAreStoredAsBlobs) {
    // Each column is tried alone in its own database, so a rewrite that one of them causes cannot
    // hide that another is not noticed.
    for (const char* column : {"EMPLEADO", "AJUSTE", "FECHA_K", "FECHA_I"}) {
        SCOPED_TRACE(column);
        TempDb db("stored_blob");
        testing::make_demo_db(db.path(), 20);
        ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
        // A loan whose row the module rewrites.
        const std::string loan = testing::query_text(db.path(), "SELECT MIN(N_PRESTAMO) FROM RUN_VLR_K WHERE RUN_ID = 1");
        ASSERT_NE(loan, "");
        const std::string where = " WHERE N_PRESTAMO = '" + loan + "'";
        // The cast keeps the bytes and changes the storage class, and SQLite stores a BLOB as such
        // even in a text column. The query after it confirms this, since a NULL would stay NULL
        // and prove nothing.
        testing::exec_sql(db.path(), std::string("UPDATE MSP SET ") + column + " = CAST(" + column + " AS BLOB)" + where);
        ASSERT_EQ(testing::query_text(db.path(), std::string("SELECT typeof(") + column + ") FROM MSP" + where), "blob");
        ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
        // The rerun's rewrite stored the VLR_K the row held: only the type of the column moved.
        ASSERT_EQ(testing::query_text(db.path(),
                                      "SELECT COUNT(*) FROM RUN_VLR_K WHERE RUN_ID = 2" + std::string(" AND N_PRESTAMO = '") + loan + "'"),
                  "0");
        EXPECT_EQ(testing::query_text(db.path(), std::string("SELECT typeof(") + column + ") FROM MSP" + where), "text");
    }
}

// GoogleTest wants these names unique and made of letters, digits and underscores; they become the
// last part of the test's name.
std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& param) { return testing::backend_name(param.param); }

// The TEST_P bodies above run through this line alone, once for each back end that test_backends()
// returns.
INSTANTIATE_TEST_SUITE_P(BackEnds, StoredDataOn, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm::db
