// Imports that can be repeated, through the built tool on every back end: a key already stored
// is refused unless the import replaces (--replace) or updates (--upsert) the table's rows; a
// key given twice in one file is refused naming both lines; MNDC's key is its origin and date,
// so re-importing the index never doubles it, and a run refuses two stored index rows of one
// origin and date; a file can come from standard input.
#include <cstdlib>

#include <gtest/gtest.h>

#include "db/connection.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"
#include "store/open_database.h"

namespace trelm {
namespace {

using testing::run_trelm;
using testing::TempDb;
using testing::TempFile;

class RepeatableImport : public ::testing::TestWithParam<testing::Backend> {
  protected:
    void SetUp() override {
        if (!testing::require_backend(GetParam())) return;
        db_ = std::make_unique<TempDb>("repeatable_import", GetParam());
        ASSERT_EQ(run_trelm({"init", db_->path()}).status, 0);
    }
    const std::string& db() const { return db_->path(); }
    testing::RunResult import(const std::string& table, const TempFile& file, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"import", "--db", db(), table, file.path().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_trelm(args);
    }
    // The rows of a table as text, in key order.
    std::string rows(const std::string& sql) {
        auto connection = store::open_database(db(), db::OpenMode::read_only);
        auto statement = connection->prepare(sql);
        std::string out;
        while (statement->step()) {
            for (int i = 0; i < statement->column_count(); ++i) {
                db::Value value = statement->column(i);
                if (auto* text = std::get_if<std::string>(&value)) out += *text;
                else if (auto* number = std::get_if<double>(&value)) out += std::to_string(*number);
                else if (auto* whole = std::get_if<std::int64_t>(&value)) out += std::to_string(*whole);
                out += i + 1 < statement->column_count() ? "," : ";";
            }
        }
        return out;
    }
    std::unique_ptr<TempDb> db_;
};

TEST_P(RepeatableImport, AStoredKeyIsRefusedUnlessReplacedOrUpdated) {
    TempFile loans("N_PRESTAMO,EMPLEADO,CANT_1\nL-1,E-1,12\nL-2,E-2,24\n", ".csv");
    TempFile again("N_PRESTAMO,CANT_1\nL-2,36\nL-3,6\n", ".csv");
    ASSERT_EQ(import("MSP", loans).status, 0);
    const std::string before = testing::fingerprint(db());
    auto refused = import("MSP", again);
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(again.path().string() + ":2: table MSP already has a row with N_PRESTAMO \"L-2\""), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--replace"), std::string::npos) << refused.err;
    EXPECT_EQ(testing::fingerprint(db()), before);

    // --upsert: L-2 takes the file's CANT_1 and keeps its EMPLEADO; L-3 is added; L-1 stays.
    auto upserted = import("MSP", again, {"--upsert"});
    ASSERT_EQ(upserted.status, 0) << upserted.err;
    EXPECT_EQ(rows("SELECT N_PRESTAMO, EMPLEADO, CANT_1 FROM MSP ORDER BY N_PRESTAMO"), "L-1,E-1,12;L-2,E-2,36;L-3,,6;");
    // --replace: the table holds exactly the file's rows.
    auto replaced = import("MSP", again, {"--replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(rows("SELECT N_PRESTAMO, EMPLEADO, CANT_1 FROM MSP ORDER BY N_PRESTAMO"), "L-2,,36;L-3,,6;");
    EXPECT_EQ(import("MSP", again, {"--replace", "--upsert"}).status, 2);

    TempFile settings("NAME,SETTING_VALUE\nMSP:DEBUGTRELM,0\n", ".csv");
    TempFile on("NAME,SETTING_VALUE\nMSP:DEBUGTRELM,1\n", ".csv");
    ASSERT_EQ(import("SETTINGS", settings).status, 0);
    EXPECT_EQ(import("SETTINGS", on).status, 2);
    ASSERT_EQ(import("SETTINGS", on, {"--upsert"}).status, 0);
    EXPECT_EQ(rows("SELECT NAME, SETTING_VALUE FROM SETTINGS"), "MSP:DEBUGTRELM,1;");
}

TEST_P(RepeatableImport, AnIndexRowOfOneOriginAndDateIsOneRow) {
    TempFile index("ORIGEN,FECHA,VALOR_1\nUVR,2024-05-01,1.5\nUVR,2024-06-01,1.6\nDTF,2024-06-01,9\n", ".csv");
    TempFile twice("ORIGEN,FECHA,VALOR_1\nUVR,2024-05-01,1.5\nIPC,2024-06-01,3\nUVR,2024-05-01,1.7\n", ".csv");
    ASSERT_EQ(import("MNDC", index).status, 0);
    const std::string before = testing::fingerprint(db());
    auto repeated = import("MNDC", index);
    EXPECT_EQ(repeated.status, 2); // never doubled
    EXPECT_NE(repeated.err.find(":2: table MNDC already has a row with ORIGEN \"UVR\", FECHA \"2024-05-01\""), std::string::npos) << repeated.err;
    auto inside = import("MNDC", twice, {"--replace"});
    EXPECT_EQ(inside.status, 2);
    EXPECT_NE(inside.err.find(":4: ORIGEN \"UVR\", FECHA \"2024-05-01\" is given twice in the file, on lines 2 and 4"), std::string::npos)
        << inside.err;
    EXPECT_EQ(testing::fingerprint(db()), before);
    ASSERT_EQ(import("MNDC", index, {"--replace"}).status, 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM MNDC"), "3;");

    // From standard input; a file that is not there is bad input.
    auto piped = run_trelm({"import", "--db", db(), "MNDC", "-", "--upsert"}, index.path());
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_NE(piped.out.find("<stdin>: 3 rows"), std::string::npos) << piped.out;
    auto missing = run_trelm({"import", "--db", db(), "MNDC", "/nonexistent/index.csv"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("/nonexistent/index.csv: cannot read the file"), std::string::npos) << missing.err;
}

TEST_P(RepeatableImport, KeysWithinAFileAreComparedWhole) {
    // Two keys that share their first 40 characters, beyond what a message shows of a text.
    const std::string a = std::string(40, 'A') + "1";
    const std::string b = std::string(40, 'A') + "2";
    struct Case {
        const char* table;
        std::string header;
        std::string first;
        std::string second;
    };
    const Case cases[] = {
        {"MSP", "N_PRESTAMO,CANT_1\n", a + ",1\n", b + ",2\n"},
        {"CMP", "TIPO,Tasa_i\n", a + ",1\n", b + ",2\n"},
        {"BALANCES", "N_PRESTAMO,KIND,BALANCE\n", a + ",outstanding,1\n", b + ",outstanding,2\n"},
        {"SETTINGS", "NAME,SETTING_VALUE\n", a + ",1\n", b + ",2\n"},
    };
    for (const Case& c : cases) {
        TempFile two_keys(c.header + c.first + c.second, ".csv");
        auto result = import(c.table, two_keys);
        EXPECT_EQ(result.status, 0) << c.table << ": " << result.err;
        EXPECT_EQ(rows(std::string("SELECT COUNT(*) FROM ") + c.table), "2;") << c.table;
        // One key given twice is still refused, whatever the mode, naming both lines, however
        // far apart (other keys between them), and nothing of the file lands.
        TempFile one_key_twice(c.header + c.first + c.first, ".csv");
        TempFile far_apart(c.header + "K-1" + c.first.substr(a.size()) + c.first + "K-2" + c.first.substr(a.size()) + c.first, ".csv");
        const std::string before = testing::fingerprint(db());
        for (const std::vector<std::string>& mode : {std::vector<std::string>{"--replace"}, std::vector<std::string>{"--upsert"}}) {
            auto refused = import(c.table, one_key_twice, mode);
            EXPECT_EQ(refused.status, 2) << c.table;
            EXPECT_NE(refused.err.find("is given twice in the file, on lines 2 and 3"), std::string::npos) << refused.err;
            auto apart = import(c.table, far_apart, mode);
            EXPECT_EQ(apart.status, 2) << c.table;
            EXPECT_NE(apart.err.find(":5: "), std::string::npos) << apart.err;
            EXPECT_NE(apart.err.find("is given twice in the file, on lines 3 and 5"), std::string::npos) << apart.err;
            EXPECT_EQ(testing::fingerprint(db()), before) << c.table;
        }
    }
}

TEST_P(RepeatableImport, ARunRefusesTwoStoredIndexRowsOfOneOriginAndDate) {
    TempDb demo("mndc_twice", GetParam());
    testing::make_demo_db(demo.path(), 20);
    testing::exec_sql(demo.path(), "INSERT INTO MNDC (ORIGEN, FECHA, VALOR_1, VALOR_2) SELECT ORIGEN, FECHA, VALOR_1 + 1, VALOR_2 FROM MNDC "
                                   "WHERE ORIGEN = 'UVR' AND FECHA = (SELECT MAX(FECHA) FROM MNDC WHERE ORIGEN = 'UVR')");
    const std::string before = testing::fingerprint(demo.path());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"run", "--db", demo.path(), "--period", "2024-06"},
             {"run", "--db", demo.path(), "--period", "2024-06", "--dry-run"},
             {"explain", "--db", demo.path(), "--period", "2024-06", "--loan", "P-0000003"}}) {
        auto result = run_trelm(args);
        EXPECT_EQ(result.status, 2) << args[0] << ": " << result.err;
        EXPECT_NE(result.err.find("table MNDC has two rows with ORIGEN \"UVR\", FECHA"), std::string::npos) << result.err;
    }
    EXPECT_EQ(testing::fingerprint(demo.path()), before);
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, RepeatableImport, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm
