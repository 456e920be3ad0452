// What moved, as `trelm compare` names it: each kind of input changed between two runs of a
// period is named for the loan it changed, and nothing else is; on every back end.
#include "payroll/what_moved.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "payroll/compare.h"
#include "store/open_database.h"
#include "payroll/period_run.h"
#include "testing/run_test_support.h"

namespace trelm::payroll {
namespace {

using testing::QuietObserver;
using testing::TempDb;

std::int64_t run(db::Connection& connection, const call::Module& module, const std::string& codes = "") {
    RunOptions options;
    options.period = Period{2024, 6};
    options.codes = codes;
    QuietObserver observer;
    return run_period(connection, module, options, observer).run_id;
}

std::string first_loan_of(db::Connection& connection, const std::string& type) {
    auto statement = connection.prepare("SELECT MIN(N_PRESTAMO) FROM MSP WHERE TIPO = ?");
    statement->bind(1, type);
    statement->step();
    return std::get<std::string>(statement->column(0));
}

const char* const kMspColumns = "N_PRESTAMO, EMPLEADO, TIPO, MONTO_T, VLR_K, CANT_1, CANT_2, DIVISOR, FECHA_K, FECHA_I, AJUSTE, GLO_NUMERO, GLO_VALORES, GLO_TASA";

struct Case {
    const char* name;
    const char* loan_type;              // the loan changed is the first of this type (its number replaces {L})
    std::vector<std::string> changes;   // SQL run between the two runs
    const char* codes_after;            // the run codes of the second run
    const char* loan;                   // the loan to look at: "" the one changed, "*" any
    std::vector<Moved> moved;
};

std::string with_loan(std::string sql, const std::string& loan) {
    for (std::size_t at; (at = sql.find("{L}")) != std::string::npos;) sql.replace(at, 3, loan);
    return sql;
}

class WhatMoved : public testing::OnBackend {
  protected:
    WhatMoved() : module_(testing::module_path()) {}
    call::Module module_;
};

TEST_P(WhatMoved, EachKindOfInputChangeIsNamedForTheLoanItChanged) {
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string copy = std::string("INSERT INTO MSP (") + kMspColumns + ") SELECT 'P-9999999'" +
                             std::string(kMspColumns).substr(std::string("N_PRESTAMO").size()) + " FROM MSP WHERE N_PRESTAMO = '{L}'";
    const std::vector<Case> cases = {
        {"balance", "LIBRANZA", {"UPDATE BALANCES SET BALANCE = BALANCE * 0.9 WHERE N_PRESTAMO = '{L}'"}, "", "", {Moved::balance}},
        {"rate", "LIBRANZA", {"UPDATE CMP SET Tasa_i = Tasa_i + 0.1 WHERE TIPO = 'LIBRANZA'"}, "", "", {Moved::rate}},
        {"index", "UVR", {"UPDATE MNDC SET VALOR_1 = VALOR_1 * 1.1, VALOR_2 = VALOR_2 * 1.1"}, "", "", {Moved::index}},
        {"days", "LIBRANZA", {"UPDATE MSP SET FECHA_K = '2024-06-11', FECHA_I = '2024-06-11' WHERE N_PRESTAMO = '{L}'"}, "", "", {Moved::days}},
        {"codes", "LIBRANZA", {}, " F", "*", {Moved::codes}},
        {"new", "LIBRANZA", {copy, "INSERT INTO BALANCES (N_PRESTAMO, KIND, BALANCE) SELECT 'P-9999999', KIND, BALANCE FROM BALANCES WHERE N_PRESTAMO = '{L}'"},
         "", "P-9999999", {Moved::new_loan}},
        {"gone", "LIBRANZA", {"DELETE FROM BALANCES WHERE N_PRESTAMO = '{L}'", "DELETE FROM MSP WHERE N_PRESTAMO = '{L}'"}, "", "", {Moved::gone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDb db(std::string("what_moved_") + c.name, GetParam());
        testing::make_demo_db(db.path(), 40, 2);
        auto connection = store::open_database(db.path(), db::OpenMode::read_write);
        const std::string changed = first_loan_of(*connection, c.loan_type);
        const std::int64_t before = run(*connection, module_);
        for (const std::string& sql : c.changes) testing::exec_sql(db.path(), with_loan(sql, changed));
        const std::int64_t after = run(*connection, module_, c.codes_after);

        Comparison comparison = compare_sides(*connection, run_side(*connection, before), run_side(*connection, after));
        name_what_moved(*connection, comparison);
        ASSERT_TRUE(comparison.moved_named) << comparison.moved_unknown;
        const std::string wanted = *c.loan ? c.loan : changed;
        bool found = false;
        // Every loan whose lines differ (the one changed, or every loan of a type, an index or a
        // run that changed) moved by that kind of input alone.
        for (const LoanComparison& loan : comparison.loans) {
            found = found || loan.loan == wanted || wanted == "*";
            EXPECT_EQ(moved_text(loan.moved), moved_text(c.moved)) << loan.loan;
        }
        EXPECT_TRUE(found) << wanted << " is not among the loans whose lines differ";
        // The filter keeps the loans of that kind alone.
        keep_moved(comparison, c.moved.front(), 1000);
        EXPECT_FALSE(comparison.loans.empty());
        for (const LoanComparison& loan : comparison.loans) {
            EXPECT_NE(std::find(loan.moved.begin(), loan.moved.end(), c.moved.front()), loan.moved.end());
        }
    }
}

TEST_P(WhatMoved, ARunThatKeptNoInputsIsNamedAsTheReason) {
    if (IsSkipped() || HasFatalFailure()) return;
    TempDb db("what_moved_unkept", GetParam());
    testing::make_demo_db(db.path(), 10, 1);
    auto connection = store::open_database(db.path(), db::OpenMode::read_write);
    const std::int64_t before = run(*connection, module_);
    testing::exec_sql(db.path(), "UPDATE CMP SET Tasa_i = Tasa_i + 0.1");
    const std::int64_t after = run(*connection, module_);
    testing::exec_sql(db.path(), "DELETE FROM RUN_LOAN_INPUTS WHERE RUN_ID = " + std::to_string(before));
    testing::exec_sql(db.path(), "DELETE FROM RUN_INPUTS WHERE RUN_ID = " + std::to_string(before));
    Comparison comparison = compare_sides(*connection, run_side(*connection, before), run_side(*connection, after));
    name_what_moved(*connection, comparison);
    EXPECT_FALSE(comparison.moved_named);
    EXPECT_EQ(comparison.moved_unknown, "run " + std::to_string(before) + " was made before trelm kept its inputs");
}

INSTANTIATE_TEST_SUITE_P(Backends, WhatMoved, ::testing::ValuesIn(testing::test_backends()),
                         [](const ::testing::TestParamInfo<testing::Backend>& param) { return testing::backend_name(param.param); });

} // namespace
} // namespace trelm::payroll
