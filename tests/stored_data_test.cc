// Stored data that a database made or changed by hand may hold, through the built tool on each
// back end: every read path (run, explain, export) refuses it as bad input (exit status 2)
// naming the table, the row and the column, and writes nothing.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"

namespace trelm::db {
namespace {

using testing::TempDb;
using trelm::testing::run_trelm;

class StoredDataOn : public ::testing::TestWithParam<testing::Backend> {
  protected:
    void SetUp() override {
        std::string why;
        if (!testing::backend_available(GetParam(), why)) {
            if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << why;
            GTEST_SKIP() << why;
        }
    }
    bool on_server() const { return GetParam() == testing::Backend::postgres; }
};

// A damage of a demo database, written for each back end, and what the command must say.
struct Damage {
    const char* command;    // run, explain or export
    const char* sqlite_sql; // SQLite keeps 9e999 as infinity (and a NaN as NULL)
    const char* pg_sql;     // PostgreSQL keeps 'NaN' and 'Infinity'
    const char* where;      // the table and row named
    const char* column;
    const char* sqlite_shown;
    const char* pg_shown;
};

std::vector<std::string> command_args(const std::string& command, const std::string& db) {
    if (command == "explain") return {"explain", "--db", db, "--period", "2024-06", "--loan", "P-0000007"};
    if (command == "export") return {"export", "--db", db, "--period", "2024-06"};
    return {"run", "--db", db, "--period", "2024-06"};
}

TEST_P(StoredDataOn, ANumberThatIsNotFiniteIsBadInputOnEveryReadPath) {
    const char* const last_uvr = "FECHA = (SELECT MAX(FECHA) FROM MNDC WHERE ORIGEN = 'UVR') AND ORIGEN = 'UVR'";
    const std::string mndc_sqlite = std::string("UPDATE MNDC SET VALOR_1 = -9e999 WHERE ") + last_uvr;
    const std::string mndc_pg = std::string("UPDATE MNDC SET VALOR_1 = 'NaN' WHERE ") + last_uvr;
    const Damage cases[] = {
        {"run", "UPDATE MSP SET GLO_TASA = 9e999 WHERE N_PRESTAMO = 'P-0000007'",
         "UPDATE MSP SET GLO_TASA = 'Infinity' WHERE N_PRESTAMO = 'P-0000007'", "table MSP, row N_PRESTAMO \"P-0000007\"", "GLO_TASA", "inf",
         "inf"},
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
        TempDb db("not_finite", GetParam());
        testing::make_demo_db(db.path(), 20);
        if (std::string(c.command) == "export") {
            ASSERT_EQ(run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
        }
        testing::exec_sql(db.path(), sql);
        const std::string before = testing::fingerprint(db.path());
        auto result = run_trelm(command_args(c.command, db.path()));
        EXPECT_EQ(result.status, 2) << result.err;
        EXPECT_NE(result.err.find(c.where), std::string::npos) << result.err;
        const std::string what = std::string("column ") + c.column + ": holds " + (on_server() ? c.pg_shown : c.sqlite_shown) +
                                 "; expected a finite number";
        EXPECT_NE(result.err.find(what), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(testing::fingerprint(db.path()), before);
    }
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& param) { return testing::backend_name(param.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, StoredDataOn, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm::db
