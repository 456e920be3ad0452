// The mark of a payroll database and its schema version, on each back end: what `trelm init`
// writes, what every command refuses (an unmarked database that holds other tables, one made
// by a newer trelm), how a database made before the mark existed keeps working, and how
// upgrade steps land whole or not at all.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "base/error.h"
#include "db/schema.h"
#include "db/schema_version.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"
#include "store/open_database.h"

namespace trelm::db {
namespace {

using testing::TempDb;
using trelm::testing::run_trelm;

class SchemaMarkOn : public testing::OnBackend {
  protected:
    // Removes the mark, leaving the tables: a database as trelm made it before the mark existed.
    void unmark(const std::string& db) {
        testing::exec_sql(db, on_server() ? "DROP TABLE TRELM_SCHEMA" : "PRAGMA application_id = 0; PRAGMA user_version = 0");
    }
    void set_version(const std::string& db, int version) {
        testing::exec_sql(db, on_server() ? "UPDATE TRELM_SCHEMA SET SCHEMA_VERSION = " + std::to_string(version)
                                          : "PRAGMA user_version = " + std::to_string(version));
    }
    static int version_of(const std::string& db) { return store::open_database(db, OpenMode::read_only)->schema_mark().version; }
    static bool has_any_payroll_table(const std::string& db) {
        auto connection = store::open_database(db, OpenMode::read_only);
        for (const TableDef& table : payroll_tables())
            if (connection->has_table(table.name)) return true;
        return false;
    }
};

// Every command that opens a database, with what it needs after --db.
std::vector<std::vector<std::string>> every_command(const std::string& db, const std::string& csv) {
    return {
        {"init", db},
        {"import", "--db", db, "MSP", csv},
        {"run", "--db", db, "--period", "2024-06"},
        {"runs", "--db", db},
        {"export", "--db", db, "--period", "2024-06"},
        {"explain", "--db", db, "--period", "2024-06", "--loan", "P-0000001"},
        {"compare", "1", "2", "--db", db},
        {"demo", "--db", db, "--loans", "3"},
    };
}

TEST_P(SchemaMarkOn, InitMarksTheDatabaseWithTheCurrentVersion) {
    TempDb db("mark_init", GetParam());
    auto result = run_trelm({"init", db.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(version_of(db.path()), current_schema_version());
    if (!on_server()) {
        auto connection = store::open_database(db.path(), OpenMode::read_only);
        auto statement = connection->prepare("PRAGMA application_id");
        ASSERT_TRUE(statement->step());
        EXPECT_EQ(std::get<std::int64_t>(statement->column(0)), 0x54524C4D); // "TRLM"
    }
    EXPECT_EQ(run_trelm({"init", db.path()}).status, 0); // a second init changes nothing
    EXPECT_EQ(version_of(db.path()), current_schema_version());
}

TEST_P(SchemaMarkOn, AnUnmarkedDatabaseWithOtherTablesIsRefusedByEveryCommandAndLeftAlone) {
    TempDb db("mark_foreign", GetParam());
    store::open_database(db.path(), OpenMode::create)->exec("CREATE TABLE settings (name TEXT, value TEXT); INSERT INTO settings VALUES ('a', 'b')");
    testing::TempFile csv("N_PRESTAMO\nL-1\n", ".csv");
    for (const auto& args : every_command(db.path(), csv.path().string())) {
        auto result = run_trelm(args);
        EXPECT_EQ(result.status, 2) << args[0] << ": " << result.err;
        // The demo replaces only a file of its own; it says so, or that this is no payroll database.
        const bool named = result.err.find("not a payroll database") != std::string::npos ||
                           (args[0] == "demo" && result.err.find("is not a demo database") != std::string::npos);
        EXPECT_TRUE(named) << args[0] << ": " << result.err;
        EXPECT_EQ(result.out, "") << args[0];
    }
    auto connection = store::open_database(db.path(), OpenMode::read_only);
    EXPECT_EQ(connection->schema_mark().version, 0);
    for (const TableDef& table : payroll_tables()) {
        if (table.name == "SETTINGS") continue;
        EXPECT_FALSE(connection->has_table(table.name)) << table.name << " was added";
    }
}

TEST_P(SchemaMarkOn, ADatabaseMadeBeforeTheMarkIsVersion1AndUpgradedByTheFirstWrite) {
    for (const char* upgrade : {"run", "init"}) {
        SCOPED_TRACE(upgrade);
        TempDb db("mark_legacy", GetParam());
        testing::make_demo_db(db.path(), 5);
        unmark(db.path());
        // A database of version 1 lacks the tables that later versions added.
        for (const char* table : {"RUN_CONCEPTS", "RUN_NO_LINES", "RUN_VLR_K", "RUN_VOIDS", "RUN_INPUTS", "RUN_LOAN_INPUTS"})
            testing::exec_sql(db.path(), std::string("DROP TABLE ") + table);
        // A command that reads changes nothing, and says how to upgrade.
        auto runs = run_trelm({"runs", "--db", db.path()});
        EXPECT_EQ(runs.status, 2) << runs.err;
        EXPECT_NE(runs.err.find("schema version 1, older than this trelm's " + std::to_string(current_schema_version()) + "; `trelm init"),
                  std::string::npos)
            << runs.err;
        EXPECT_EQ(version_of(db.path()), 0);
        auto result = std::string(upgrade) == "run" ? run_trelm({"run", "--db", db.path(), "--period", "2024-06"}) : run_trelm({"init", db.path()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(version_of(db.path()), current_schema_version());
        EXPECT_EQ(run_trelm({"runs", "--db", db.path()}).status, 0);
        for (const char* table : {"RUN_VOIDS", "RUN_INPUTS", "RUN_LOAN_INPUTS"}) EXPECT_TRUE(store::open_database(db.path(), OpenMode::read_only)->has_table(table)) << table;
    }
}

TEST_P(SchemaMarkOn, ADatabaseOfANewerTrelmIsRefusedByEveryCommand) {
    TempDb db("mark_newer", GetParam());
    testing::make_demo_db(db.path(), 5);
    set_version(db.path(), current_schema_version() + 1);
    const std::string before = testing::fingerprint(db.path());
    testing::TempFile csv("N_PRESTAMO\nL-1\n", ".csv");
    for (const auto& args : every_command(db.path(), csv.path().string())) {
        if (args[0] == "demo") continue; // it replaces a demo database of any version: covered by its own tests
        auto result = run_trelm(args);
        EXPECT_EQ(result.status, 2) << args[0] << ": " << result.err;
        EXPECT_NE(result.err.find("schema version " + std::to_string(current_schema_version() + 1) + ", made by a newer trelm"),
                  std::string::npos)
            << args[0] << ": " << result.err;
    }
    EXPECT_EQ(testing::fingerprint(db.path()), before);
    EXPECT_EQ(version_of(db.path()), current_schema_version() + 1);
}

// A refused command keeps every byte of a file that is not a payroll database: an SQLite file
// of another program (in the rollback journal's mode, as most programs leave theirs) and an
// empty file. Neither its journal mode nor anything else is written, and no companion file is
// left beside it. `trelm init` makes an empty file a payroll database: that is what it is for.
TEST(SchemaMark, ARefusedCommandLeavesAFileThatIsNoPayrollDatabaseByteForByte) {
    testing::TempFile csv("N_PRESTAMO\nL-1\n", ".csv");
    for (const char* kind : {"another program's SQLite file", "an empty file"}) {
        TempDb db("mark_untouched");
        const bool empty = std::string(kind) == "an empty file";
        if (empty) std::ofstream(db.path()).flush();
        else store::open_database(db.path(), OpenMode::create)->exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('kept as it is')");
        const std::string before = testing::read_file(db.path());
        ASSERT_EQ(before.empty(), empty);
        const std::vector<std::vector<std::string>> commands = {
            {"init", db.path()},
            {"import", "--db", db.path(), "MSP", csv.path().string()},
            {"run", "--db", db.path(), "--period", "2024-06"},
            {"run", "--db", db.path(), "--period", "2024-06", "--dry-run"},
            {"runs", "prune", "--keep", "1", "--db", db.path()},
            {"runs", "void", "1", "--reason", "refused", "--db", db.path()},
            {"runs", "--db", db.path()},
            {"export", "--db", db.path(), "--period", "2024-06"},
        };
        for (const auto& args : commands) {
            if (empty && args[0] == "init") continue;
            SCOPED_TRACE(std::string(kind) + ": trelm " + args[0] + " " + args[1]);
            auto result = run_trelm(args);
            EXPECT_EQ(result.status, 2) << result.err;
            EXPECT_NE(result.err.find("not a payroll database"), std::string::npos) << result.err;
            EXPECT_TRUE(testing::read_file(db.path()) == before) << "the file's bytes changed";
            for (const char* beside : {"-wal", "-shm", "-journal"})
                EXPECT_FALSE(std::filesystem::exists(db.path() + beside)) << beside << " left beside the file";
        }
    }
}

// What a dry run, and a run or an import that is refused, leave of a database of an older
// schema version: the database at that version, every table and row as it was (an older trelm
// still opens it). The dry run is computed all the same. A run that lands upgrades it.
TEST_P(SchemaMarkOn, OnlyACommandThatLandsUpgradesAnOlderDatabase) {
    TempDb db("mark_not_upgraded", GetParam());
    testing::make_demo_db(db.path(), 20);
    // Version 3: without the tables that later versions added, TAB_N keyed by its lines
    // (RUN_ID, N_PRESTAMO, LINE_NO) and RUNS without the range of its lines.
    TableDef old_lines = table_def("TAB_N");
    old_lines.columns.erase(old_lines.columns.begin()); // LINE_ID
    old_lines.key_kind = db::KeyKind::columns;
    old_lines.primary_key = "RUN_ID, N_PRESTAMO, LINE_NO";
    testing::exec_sql(db.path(), "DROP TABLE TAB_N; " + create_table_sql(old_lines, on_server() ? Dialect::postgres : Dialect::sqlite, "TAB_N") +
                                     "; ALTER TABLE RUNS DROP COLUMN FIRST_LINE; ALTER TABLE RUNS DROP COLUMN LAST_LINE");
    for (const char* table : {"RUN_CONCEPTS", "RUN_NO_LINES", "RUN_VLR_K", "RUN_VOIDS", "RUN_INPUTS", "RUN_LOAN_INPUTS"})
        testing::exec_sql(db.path(), std::string("DROP TABLE ") + table);
    set_version(db.path(), 3);
    // The version, the tables with their columns and keys, and every row.
    const auto picture = [&] {
        auto connection = store::open_database(db.path(), OpenMode::read_only);
        std::string text = "version " + std::to_string(connection->schema_mark().version) + "\n";
        for (const TableDef& table : payroll_tables()) {
            text += table.name + ":";
            for (const std::string& column : connection->table_columns(table.name)) text += " " + column;
            if (connection->has_unique_index(table.name, {"RUN_ID", "N_PRESTAMO", "LINE_NO"})) text += " (keyed by line)";
            text += "\n";
        }
        return text + testing::fingerprint(db.path());
    };
    const std::string before = picture();
    ASSERT_NE(before.find("version 3\n"), std::string::npos) << before;

    testing::TempFile bad_rows("N_PRESTAMO,CANT_1\nL-NEW,twelve\n", ".csv");
    const std::vector<std::vector<std::string>> commands = {
        {"run", "--db", db.path(), "--period", "2024-06", "--dry-run"},
        {"run", "--db", db.path(), "--period", "2031-01"}, // not in PCPR
        {"run", "--db", db.path(), "--period", "2024-06", "--trace", std::filesystem::temp_directory_path().string()},
        {"import", "--db", db.path(), "MSP", bad_rows.path().string()},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE("trelm " + args[0] + " " + args.back());
        auto result = run_trelm(args);
        if (args.back() == "--dry-run") {
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_NE(result.out.find("nothing was written"), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(result.status, 2) << result.err;
        }
        EXPECT_EQ(picture(), before);
    }
    auto landed = run_trelm({"run", "--db", db.path(), "--period", "2024-06"});
    ASSERT_EQ(landed.status, 0) << landed.err;
    EXPECT_EQ(version_of(db.path()), current_schema_version());
    for (const char* table : {"RUN_VOIDS", "RUN_INPUTS"}) EXPECT_TRUE(store::open_database(db.path(), OpenMode::read_only)->has_table(table)) << table;
}

void add_note_column(Connection& connection) { connection.exec("ALTER TABLE RUNS ADD COLUMN NOTE TEXT NOT NULL DEFAULT ''"); }
void add_extra_table(Connection& connection) { connection.exec("CREATE TABLE EXTRA (X INTEGER)"); }
void fail_step(Connection&) { throw base::Error(base::ErrorKind::database, "the step fails"); }

TEST_P(SchemaMarkOn, UpgradeStepsRunInOrderAndLandWholeOrNotAtAll) {
    TempDb db("mark_upgrade", GetParam());
    testing::make_demo_db(db.path(), 3);
    set_version(db.path(), 1);
    auto connection = store::open_database(db.path(), OpenMode::read_write);
    ASSERT_EQ(connection->schema_mark().version, 1);
    const std::vector<SchemaUpgrade> failing = {{1, "adds RUNS.NOTE", add_note_column}, {2, "fails", fail_step}};
    const std::vector<SchemaUpgrade> good = {{1, "adds RUNS.NOTE", add_note_column}, {2, "adds EXTRA", add_extra_table}};

    // A reader is told how to upgrade, and nothing changes.
    try {
        settle_schema_version(*connection, SchemaUse::read, good);
        ADD_FAILURE() << "a reader read an older database";
    } catch (const base::Error& error) {
        EXPECT_EQ(error.kind(), base::ErrorKind::bad_input) << error.what();
        EXPECT_NE(std::string(error.what()).find("schema version 1, older than this trelm's 3; `trelm init"), std::string::npos) << error.what();
    }
    // A step that fails undoes the steps before it and the mark.
    EXPECT_THROW(settle_schema_version(*connection, SchemaUse::write, failing), base::Error);
    EXPECT_EQ(connection->schema_mark().version, 1);
    EXPECT_EQ(connection->table_columns("RUNS").size(), table_def("RUNS").columns.size());
    // Both steps land, in order, with the new version.
    EXPECT_EQ(settle_schema_version(*connection, SchemaUse::write, good), 1);
    EXPECT_EQ(connection->schema_mark().version, 3);
    EXPECT_EQ(connection->table_columns("RUNS").back(), on_server() ? "note" : "NOTE");
    EXPECT_TRUE(connection->has_table("EXTRA"));
    EXPECT_EQ(settle_schema_version(*connection, SchemaUse::read, good), 3);
}

TEST(SchemaMark, AnSqliteFileOfAnotherProgramIsRefused) {
    TempDb db("mark_other_program");
    testing::make_demo_db(db.path(), 2);
    testing::exec_sql(db.path(), "PRAGMA application_id = 1234");
    auto result = run_trelm({"runs", "--db", db.path()});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("not a payroll database (it is marked as another program's: SQLite application_id 0x000004D2)"),
              std::string::npos)
        << result.err;
}

// TAB_N of an older schema, in each shape it had (with its primary key and foreign key, lines in
// any physical order; on SQLite also version 4's: no key, indexed on RUN_ID), is made again by
// the first command that writes, keyed by a sequence of its own in key order, with each run's
// range in RUNS: every row then holds exactly what the runs wrote themselves, every line
// exports as before, and a run's lines are a range of the key without any other index.
TEST_P(SchemaMarkOn, OlderLinesAreKeyedInKeyOrderAfterTheUpgrade) {
    const Dialect dialect = on_server() ? Dialect::postgres : Dialect::sqlite;
    TableDef old_lines = table_def("TAB_N");
    old_lines.columns.erase(old_lines.columns.begin()); // LINE_ID
    old_lines.key_kind = db::KeyKind::columns;
    std::string columns;
    for (const ColumnDef& column : old_lines.columns) columns += (columns.empty() ? "" : ", ") + column.name;
    const std::string copy = "INSERT INTO OLD_TAB_N SELECT " + columns + " FROM TAB_N ";
    const std::string rest = "DROP TABLE TAB_N; ALTER TABLE OLD_TAB_N RENAME TO TAB_N; ALTER TABLE RUNS DROP COLUMN FIRST_LINE; "
                             "ALTER TABLE RUNS DROP COLUMN LAST_LINE";
    struct Shape {
        const char* shape;
        std::string sql;
        int version;
    };
    std::vector<Shape> shapes;
    old_lines.primary_key = "RUN_ID, N_PRESTAMO, LINE_NO";
    shapes.push_back({"primary key, lines written in reverse order",
                      create_table_sql(old_lines, dialect, "OLD_TAB_N") + "; " + copy + "ORDER BY LINE_ID DESC; " + rest, on_server() ? 5 : 3});
    old_lines.primary_key.clear();
    if (!on_server())
        shapes.push_back({"in written order, indexed on RUN_ID",
                          create_table_sql(old_lines, dialect, "OLD_TAB_N") + "; " + copy + "ORDER BY LINE_ID; " + rest +
                              "; CREATE INDEX TAB_NRUN_ID_IDX ON TAB_N (RUN_ID)",
                          4});
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        TempDb db("mark_lines_keyed", GetParam());
        testing::make_demo_db(db.path(), 40);
        for (const char* period : {"2024-06", "2024-05", "2024-06"}) // three runs' lines, of two periods
            ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", period}).status, 0);
        const std::string as_written = testing::fingerprint(db.path());
        const auto before = run_trelm({"export", "--db", db.path(), "--period", "2024-06"});
        ASSERT_EQ(before.status, 0) << before.err;
        const std::string first_run = run_trelm({"export", "--db", db.path(), "--run", "1"}).out;
        testing::exec_sql(db.path(), shape.sql);
        set_version(db.path(), shape.version);
        auto refused = run_trelm({"export", "--db", db.path(), "--period", "2024-06"});
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find("schema version " + std::to_string(shape.version) + ", older than this trelm's"), std::string::npos)
            << refused.err;

        ASSERT_EQ(run_trelm({"init", db.path()}).status, 0);
        auto connection = store::open_database(db.path(), OpenMode::read_only);
        EXPECT_EQ(connection->schema_mark().version, current_schema_version());
        EXPECT_FALSE(connection->has_unique_index("TAB_N", {"RUN_ID", "N_PRESTAMO", "LINE_NO"}));
        if (on_server()) {
            EXPECT_TRUE(connection->has_unique_index("TAB_N", {"LINE_ID"}));
        } else {
            auto indexes = connection->prepare("SELECT COUNT(*) FROM pragma_index_list('TAB_N')");
            ASSERT_TRUE(indexes->step());
            EXPECT_EQ(std::get<std::int64_t>(indexes->column(0)), 0); // no B-tree but the table's own
            auto plan = connection->prepare("EXPLAIN QUERY PLAN SELECT * FROM TAB_N WHERE LINE_ID BETWEEN 5 AND 9 ORDER BY LINE_ID");
            std::string steps;
            while (plan->step()) steps += std::get<std::string>(plan->column(3)) + "\n";
            EXPECT_NE(steps.find("USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)"), std::string::npos) << steps;
            EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps; // no sort
        }
        connection.reset();
        EXPECT_EQ(testing::fingerprint(db.path()), as_written); // the same rows, keys and ranges as the runs wrote them
        EXPECT_EQ(run_trelm({"export", "--db", db.path(), "--period", "2024-06"}).out, before.out);
        EXPECT_EQ(run_trelm({"export", "--db", db.path(), "--run", "1"}).out, first_run);
    }
}

// The SQL that makes the named tables again as tables of rowids with their primary key's
// index beside them, every row kept: their shape before the schema kept them by key.
std::string in_rowid_tables(const std::vector<std::string>& names) {
    std::string sql;
    for (const std::string& table : names) {
        TableDef rowid_table = table_def(table);
        rowid_table.storage = db::RowStorage::rowid;
        sql += create_table_sql(rowid_table, Dialect::sqlite, "OLD_" + table) + "; INSERT INTO OLD_" + table + " SELECT * FROM " + table +
               "; DROP TABLE " + table + "; ALTER TABLE OLD_" + table + " RENAME TO " + table + "; ";
    }
    return sql;
}

// A run's per-loan records on SQLite of schema version 8 (a table and its primary key's index)
// are made again in their key's B-tree alone by the first command that writes: every row kept,
// a void after the upgrade puts back what the first run changed.
TEST(SchemaMark, Version8RunRecordsAreKeptInTheirKeysBTreeAfterTheUpgrade) {
    TempDb db("mark_keyed_rows");
    testing::make_demo_db(db.path(), 40);
    for (int run = 1; run <= 2; ++run) ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
    const std::string as_written = testing::fingerprint(db.path());
    testing::exec_sql(db.path(), in_rowid_tables({"RUN_NO_LINES", "RUN_VLR_K"}) + "PRAGMA user_version = 8");
    ASSERT_TRUE(store::open_database(db.path(), OpenMode::read_only)->has_rowid("RUN_VLR_K"));

    ASSERT_EQ(run_trelm({"init", db.path()}).status, 0);
    {
        auto connection = store::open_database(db.path(), OpenMode::read_only);
        EXPECT_EQ(connection->schema_mark().version, current_schema_version());
        for (const char* name : {"RUN_NO_LINES", "RUN_VLR_K"}) EXPECT_FALSE(connection->has_rowid(name)) << name;
    }
    EXPECT_EQ(testing::fingerprint(db.path()), as_written);
    ASSERT_EQ(run_trelm({"runs", "void", "2", "--db", db.path(), "--reason", "r"}).status, 0);
    auto voided = run_trelm({"runs", "void", "1", "--db", db.path(), "--reason", "r"});
    ASSERT_EQ(voided.status, 0) << voided.err;
    EXPECT_NE(voided.out.find("VLR_K put back on "), std::string::npos) << voided.out;
    EXPECT_EQ(voided.out.find("VLR_K put back on 0 "), std::string::npos) << voided.out; // the first run's changes, read back
}

// BALANCES on SQLite of schema version 10 (a table and its primary key's index) are made again
// in their key's B-tree alone by the first command that writes, every row kept; a run reads
// them so as it read them before.
TEST(SchemaMark, Version10BalancesAreKeptInTheirKeysBTreeAfterTheUpgrade) {
    TempDb db("mark_keyed_balances");
    testing::make_demo_db(db.path(), 40);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
    // Run 1's lines as run 2's would read: the same loans, balances and values under run 2.
    std::string lines = run_trelm({"export", "--db", db.path(), "--run", "1"}).out;
    for (std::size_t at = 0; (at = lines.find("\n2024-06,1,", at)) != std::string::npos; ++at) lines[at + 9] = '2';
    testing::exec_sql(db.path(), in_rowid_tables({"BALANCES"}) + "PRAGMA user_version = 10");
    const std::string as_written = testing::fingerprint(db.path());
    ASSERT_TRUE(store::open_database(db.path(), OpenMode::read_only)->has_rowid("BALANCES"));

    ASSERT_EQ(run_trelm({"init", db.path()}).status, 0);
    {
        auto connection = store::open_database(db.path(), OpenMode::read_only);
        EXPECT_EQ(connection->schema_mark().version, current_schema_version());
        EXPECT_FALSE(connection->has_rowid("BALANCES"));
    }
    EXPECT_EQ(testing::fingerprint(db.path()), as_written);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
    EXPECT_EQ(run_trelm({"export", "--db", db.path(), "--run", "2"}).out, lines);
}

// The key of a posted line never moves: VACUUM keeps every line under its key, so the ranges
// that RUNS records still name each run's lines, and a run after it numbers on from the last.
TEST(SchemaMark, LineKeysStayPutThroughVacuum) {
    TempDb db("lines_vacuum");
    testing::make_demo_db(db.path(), 40);
    for (int run = 1; run <= 2; ++run) ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
    ASSERT_EQ(run_trelm({"runs", "prune", "--db", db.path(), "--keep", "1"}).status, 0); // run 1's lines go: a gap of keys
    const std::string second_run = run_trelm({"export", "--db", db.path(), "--run", "2"}).out;
    testing::exec_sql(db.path(), "VACUUM");
    EXPECT_EQ(run_trelm({"export", "--db", db.path(), "--run", "2"}).out, second_run);
    ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
    auto connection = store::open_database(db.path(), OpenMode::read_only);
    auto ranges = connection->prepare("SELECT RUN_ID, FIRST_LINE, LAST_LINE, (SELECT MIN(LINE_ID) FROM TAB_N WHERE RUN_ID = RUNS.RUN_ID), "
                                      "(SELECT MAX(LINE_ID) FROM TAB_N WHERE RUN_ID = RUNS.RUN_ID) FROM RUNS ORDER BY RUN_ID");
    std::int64_t last = 0;
    while (ranges->step()) {
        const std::int64_t run = std::get<std::int64_t>(ranges->column(0));
        const std::int64_t first = std::get<std::int64_t>(ranges->column(1));
        EXPECT_EQ(first, last + 1) << "run " << run; // each run numbers on from the run before, pruned or not
        last = std::get<std::int64_t>(ranges->column(2));
        const bool pruned = run == 1; // its range is kept, its lines are gone
        EXPECT_EQ(ranges->column(3), pruned ? Value() : Value(first)) << "run " << run;
        EXPECT_EQ(ranges->column(4), pruned ? Value() : Value(last)) << "run " << run;
    }
    EXPECT_GT(last, 0);
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& param) { return testing::backend_name(param.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, SchemaMarkOn, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm::db
