// Bad files through the real binary: malformed case files (trelm call), CSV files (trelm
// import) and database rows (trelm explain, export; trelm run's table is in
// run_command_test.cc) each get one message naming where
// the bad input is (the key, the file with line and column, the table with row and column),
// exit status 2, nothing on standard output and nothing written: the database is exactly as
// it was.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/db_dump.h"
#include "testing/tool_runner.h"

namespace trelm::testing {
namespace {

namespace fs = std::filesystem;

struct BadInput {
    const char* what;    // what is wrong, for the failure message
    std::string input;   // the case file or CSV text, or the SQL that damages the database
    std::string where;   // what the message must name
};

// At most the message and the line saying that nothing was written.
std::size_t line_count(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) n += c == '\n';
    return n;
}

void expect_refused(const RunResult& r, const BadInput& c) {
    EXPECT_EQ(r.status, 2) << c.what << "\nstderr: " << r.err;
    EXPECT_NE(r.err.find(c.where), std::string::npos) << c.what << ": the message does not name " << c.where
                                                       << "\nstderr: " << r.err;
    EXPECT_LE(line_count(r.err), 2u) << c.what << "\nstderr: " << r.err;
    EXPECT_EQ(r.out, "") << c.what;
}

TEST(BadFiles, CaseFilesNameTheKey) {
    const BadInput cases[] = {
        {"not JSON", "{\"MSP\": {\"CANT_1\": 12,\n", "line 2, column 1"},
        {"a text in an integer field", R"({"MSP": {"CANT_1": "doce"}})", "MSP.CANT_1"},
        {"a text in a number field", R"({"CMP": {"Tasa_i": "1.5"}})", "CMP.Tasa_i"},
        {"an integer outside 32 bits", R"({"globals": {"NUMERO": 4294967296}})", "globals.NUMERO"},
        {"an unknown field", R"({"MSP": {"CANT_3": 1}})", "MSP.CANT_3"},
        {"an unknown record", R"({"MSX": {}})", "MSX"},
        {"a date that is not YYYY-MM-DD", R"({"MSP": {"FECHA_K": "31/12/2021"}})", "MSP.FECHA_K"},
        {"a month beyond a DATE's byte", R"({"PCPR": {"F_FINAL": "2021-256-01"}})", "PCPR.F_FINAL"},
        {"a date with trailing text", R"({"PCPR": {"F_INICIAL": "2021-10-01x"}})", "PCPR.F_INICIAL"},
        {"an MNDC row with a text value", R"({"MNDC": [{"ORIGEN": "UVR", "FECHA": "2021-10-01", "VALOR_1": "x"}]})",
         "MNDC[0].VALOR_1"},
        {"an MNDC row that is not an object", R"({"MNDC": [1]})", "MNDC[0]"},
        {"a setting that is not a text", R"({"settings": {"MSP:DEBUGTRELM": 1}})", "settings.MSP:DEBUGTRELM"},
    };
    for (const BadInput& c : cases) {
        TempFile file(c.input);
        expect_refused(run_trelm({"call", file.path().string()}), c);
    }
}

TEST(BadFiles, CsvFilesNameFileLineAndColumn) {
    const fs::path db = fs::path(::testing::TempDir()) / ("bad_csv_" + std::to_string(getpid()) + ".db");
    fs::remove(db);
    ASSERT_EQ(run_trelm({"init", db.string()}).status, 0);
    TempFile loaded("N_PRESTAMO,EMPLEADO,TIPO\nL-1,E-1,LIBRANZA\n", ".csv");
    ASSERT_EQ(run_trelm({"import", "--db", db.string(), "MSP", loaded.path().string()}).status, 0);
    const std::string before = dump_database(db);

    struct CsvCase {
        BadInput bad;
        const char* table;
    };
    const CsvCase cases[] = {
        {{"a text in a number column", "N_PRESTAMO,EMPLEADO,CANT_1\nL-2,E-2,12\nL-3,E-3,doce\n", ":3:3: column CANT_1"}, "MSP"},
        {{"a real in a whole-number column", "N_PRESTAMO,CANT_2\nL-2,1.5\n", ":2:2: column CANT_2"}, "MSP"},
        {{"an impossible month", "N_PRESTAMO,FECHA_K\nL-2,2021-13-01\n", ":2:2: column FECHA_K"}, "MSP"},
        {{"an impossible day", "N_PRESTAMO,FECHA_I\nL-2,2021-12-32\n", ":2:2: column FECHA_I"}, "MSP"},
        {{"a date in another form", "N_PRESTAMO,FECHA_I\nL-2,31/12/2021\n", ":2:2: column FECHA_I"}, "MSP"},
        {{"a text too long for its field", "N_PRESTAMO,EMPLEADO\nL-2,EMPLEADO-CON-NOMBRE-LARGO\n", ":2:2: column EMPLEADO"}, "MSP"},
        {{"an unknown column", "N_PRESTAMO,CANT_3\nL-2,1\n", ":1:2: table MSP has no column \"CANT_3\""}, "MSP"},
        {{"a missing key column", "EMPLEADO\nE-2\n", ":1: the header lacks the key column N_PRESTAMO"}, "MSP"},
        {{"a row with a field missing", "N_PRESTAMO,EMPLEADO\nL-2\n", ":2: the row has 1 fields, the header 2"}, "MSP"},
        {{"a quote never closed", "N_PRESTAMO,EMPLEADO\n\"L-2,E-2\n", "line 2, column 1"}, "MSP"},
        {{"a key already stored", "N_PRESTAMO,EMPLEADO\nL-1,E-9\n", ":2: table MSP already has a row with N_PRESTAMO \"L-1\""}, "MSP"},
        {{"an empty file", "", ": the file is empty"}, "MSP"},
        {{"an index value that is text", "ORIGEN,FECHA,VALOR_1,VALOR_2\nUVR,2021-10-01,x,1\n", ":2:3: column VALOR_1"}, "MNDC"},
        {{"an origin too long", "ORIGEN,FECHA,VALOR_1,VALOR_2\nUVRX,2021-10-01,1,1\n", ":2:1: column ORIGEN"}, "MNDC"},
        {{"a table that takes no import", "RUN_ID\n1\n", "cannot import into \"RUNS\""}, "RUNS"},
    };
    for (const CsvCase& c : cases) {
        TempFile file(c.bad.input, ".csv");
        BadInput bad = c.bad;
        if (bad.where.starts_with(":")) bad.where = file.path().string() + bad.where;
        expect_refused(run_trelm({"import", "--db", db.string(), c.table, file.path().string()}), bad);
        EXPECT_EQ(dump_database(db), before) << c.bad.what << ": something of the file was loaded";
    }
    fs::remove(db);
}

TEST(BadFiles, ExplainAndExportNameTableRowAndColumn) {
    const std::string stem = "bad_rows_" + std::to_string(getpid());
    const fs::path pristine = fs::path(::testing::TempDir()) / (stem + ".db");
    const fs::path db = fs::path(::testing::TempDir()) / (stem + "_work.db");
    fs::remove(pristine);
    ASSERT_EQ(run_trelm({"demo", "--loans", "30", "--db", pristine.string()}).status, 0);

    const std::string loan = "P-0000005";
    const std::string loan_row = "table MSP, row N_PRESTAMO \"" + loan + "\", column ";
    const std::string where_loan = " WHERE N_PRESTAMO = '" + loan + "'";

    // The loan explained, and the posted lines exported, are read with the checks of the run's
    // own reads (the table of damaged rows in tests/run_command_test.cc, on every back end).
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    exec_sql(db, "UPDATE MSP SET CANT_1 = 'abc'" + where_loan);
    expect_refused(run_trelm({"explain", "--db", db.string(), "--period", "2024-06", "--loan", loan}),
                   {"explain of a bad loan row", "", loan_row + "CANT_1"});
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    exec_sql(db, "UPDATE TAB_N SET Valor = 'abc' WHERE rowid = 3");
    expect_refused(run_trelm({"export", "--db", db.string(), "--period", "2024-06"}),
                   {"export of a bad posted line", "", "table TAB_N, row RUN_ID 1"});

    // A file that is not a database at all, and one that does not exist.
    std::ofstream(db, std::ios::trunc) << std::string(2000, 'x');
    expect_refused(run_trelm({"run", "--db", db.string(), "--period", "2024-06"}),
                   {"a file that is not a database", "", db.string() + ": not a payroll database"});
    fs::remove(db);
    expect_refused(run_trelm({"run", "--db", db.string(), "--period", "2024-06"}),
                   {"a database that does not exist", "", db.string() + ": cannot open the payroll database"});
    EXPECT_FALSE(fs::exists(db));
    fs::remove(pristine);
}

} // namespace
} // namespace trelm::testing
