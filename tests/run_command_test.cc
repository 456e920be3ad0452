// The database commands through the built tool, as an operator runs them: bad input is named
// by table, row and column with exit status 2 and nothing written; a run agrees with `trelm
// call` replaying the same loans; the demo builds and runs from nothing. The tests that take
// the back end as a parameter run on SQLite and on PostgreSQL (TRELM_PG_URL; under CI a missing
// server fails them).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "base/number_text.h"
#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "payroll/loan_case.h"
#include "record/loan_reader.h"
#include "record/run_inputs.h"
#include "payroll/run_summary.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"
#include "store/open_database.h"

namespace trelm::db {
namespace {

using testing::TempDb;
using trelm::testing::run_trelm;

// The commands on one back end; the database of each test is made on it.
class RunCommandOn : public testing::OnBackend {};

// At most the message and the line saying that nothing was written.
std::size_t line_count(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) n += c == '\n';
    return n;
}

// Damaged databases and bad options: exit status 2, one message naming where the bad input
// is (the table with its row and column, the period, the option), nothing on standard output,
// nothing written.
TEST_P(RunCommandOn, BadInputIsNamedAndNothingIsWritten) {
    struct Case {
        std::string damage;            // SQL applied to a good demo database first ("" for none)
        std::vector<std::string> args; // after "run --db DB"
        std::string where;             // what the message must name
        bool sqlite_only;              // a value that PostgreSQL's typed columns cannot hold
    };
    const std::vector<std::string> period = {"--period", "2024-06"};
    const std::string loan = "P-0000005";
    const std::string loan_row = "table MSP, row N_PRESTAMO \"" + loan + "\", column ";
    const std::string where_loan = " WHERE N_PRESTAMO = '" + loan + "'";
    const std::string month_row_of_uvr = " WHERE ORIGEN = 'UVR' AND FECHA = '2024-06-01'";
    const Case cases[] = {
        // Tables and columns that are not there.
        {"DROP TABLE BALANCES", period, "table BALANCES is missing", false},
        {"ALTER TABLE MSP DROP COLUMN AJUSTE", period, "table MSP has no column AJUSTE", false},
        // The period.
        {"", {"--period", "2031-01"}, "period 2031-01 is not in table PCPR", false},
        {"DELETE FROM PCPR WHERE ANO = 2024 AND MES = 6", period, "period 2024-06 is not in table PCPR", false},
        {"", {"--period", "2024-6"}, "period \"2024-6\" is not a payroll period YYYY-MM", false},
        // Loan rows.
        {"UPDATE MSP SET TIPO = 'GONE' WHERE N_PRESTAMO = 'P-0000031'", period,
         "table MSP, row N_PRESTAMO \"P-0000031\", column TIPO: the loan type \"GONE\" is not in table CMP", false},
        {"UPDATE MSP SET TIPO = 'NOPE'" + where_loan, period, loan_row + "TIPO", false},
        {"UPDATE MSP SET FECHA_K = '15/03/2021' WHERE N_PRESTAMO = 'P-0000040'", period,
         "table MSP, row N_PRESTAMO \"P-0000040\", column FECHA_K: holds \"15/03/2021\"; expected a date YYYY-MM-DD", false},
        {"UPDATE MSP SET FECHA_K = '2021-13-01'" + where_loan, period, loan_row + "FECHA_K", false},
        {"UPDATE MSP SET FECHA_I = '15/01/2021'" + where_loan, period, loan_row + "FECHA_I", false},
        {"UPDATE MSP SET FECHA_I = 20210115" + where_loan, period, loan_row + "FECHA_I", false},
        {"UPDATE MSP SET AJUSTE = '123456789012345678901'" + where_loan, period, loan_row + "AJUSTE", false},
        {"UPDATE MSP SET CANT_1 = 3000000000 WHERE N_PRESTAMO = 'P-0000041'", period,
         "table MSP, row N_PRESTAMO \"P-0000041\", column CANT_1: 3000000000 is out of range", true},
        {"UPDATE MSP SET CANT_1 = 'abc'" + where_loan, period, loan_row + "CANT_1", true},
        {"UPDATE MSP SET DIVISOR = 1.5" + where_loan, period, loan_row + "DIVISOR", true},
        {"UPDATE MSP SET CANT_2 = 4294967296" + where_loan, period, loan_row + "CANT_2", true},
        {"UPDATE MSP SET MONTO_T = '1e5x'" + where_loan, period, loan_row + "MONTO_T", true},
        // Loan types, the period row, index rows and balances.
        {"UPDATE CMP SET Tasa_i = 'uno' WHERE TIPO = 'VIVIENDA'", period,
         "table CMP, row TIPO \"VIVIENDA\", column Tasa_i: holds the text \"uno\"; expected a number", true},
        {"UPDATE CMP SET Origen_i = 'UVRX' WHERE TIPO = 'UVR'", period,
         "table CMP, row TIPO \"UVR\", column Origen_i: \"UVRX\" is 4 bytes long; the field holds at most 3 bytes", false},
        {"UPDATE PCPR SET F_FINAL = '2024-06-xx' WHERE ANO = 2024 AND MES = 6", period,
         "table PCPR, row ANO 2024, MES 6, column F_FINAL: holds \"2024-06-xx\"", false},
        {"UPDATE PCPR SET F_FINAL = '2024-06-99' WHERE ANO = 2024 AND MES = 6", period,
         "table PCPR, row ANO 2024, MES 6, column F_FINAL", false},
        {"UPDATE MNDC SET VALOR_1 = 'abc'" + month_row_of_uvr, period,
         "table MNDC, row ORIGEN \"UVR\", FECHA \"2024-06-01\", column VALOR_1", true},
        {"UPDATE MNDC SET FECHA = 'junio'" + month_row_of_uvr, period, "table MNDC, row ORIGEN \"UVR\", FECHA \"junio\", column FECHA",
         false},
        {"UPDATE BALANCES SET BALANCE = 'mucho' WHERE N_PRESTAMO = '" + loan + "' AND KIND = 'outstanding'", period,
         "table BALANCES, row N_PRESTAMO \"" + loan + "\", KIND \"outstanding\", column BALANCE", true},
        // Options.
        {"", {"--period", "2024-06", "--codes", "PPPPPPPPPPPPPPPPPPPPP"}, "is longer than GLO:STRING holds (20 bytes)", false},
    };
    for (const Case& c : cases) {
        if (c.sqlite_only && on_server()) continue;
        SCOPED_TRACE(c.damage.empty() ? c.where : c.damage);
        TempDb db("bad_input", GetParam());
        testing::make_demo_db(db.path(), 50);
        if (!c.damage.empty()) testing::exec_sql(db.path(), c.damage);
        const std::string before = testing::fingerprint(db.path());
        std::vector<std::string> args = {"run", "--db", db.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = run_trelm(args);
        EXPECT_EQ(result.status, 2) << "stderr: " << result.err;
        EXPECT_NE(result.err.find(c.where), std::string::npos) << "the message does not name " << c.where << "\nstderr: " << result.err;
        EXPECT_LE(line_count(result.err), 2u) << "stderr: " << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(testing::fingerprint(db.path()), before) << "the run wrote something";
    }
}

TEST_P(RunCommandOn, ANumberBeyondTheLargestStopsTheRunAndTheDryRun) {
    struct Case {
        std::vector<std::string> damage; // SQL applied to a good demo database first
        std::string message;             // what the message must say
        std::string input;               // and the input it must name
    };
    const Case cases[] = {
        // A line: a balance of 1e20 at a rate of 1e300 % a month.
        {{"UPDATE BALANCES SET BALANCE = 1e20", "UPDATE CMP SET Tasa_i = 1e300"},
         "loan \"P-0000001\": its line 2 of concept \"I01\" would post the value inf with the factor 1e+300",
         "interest_base 1e+20"},
        // The loan row's rewrite (and its k line): a balance of 1e308 over half an installment.
        {{"UPDATE MSP SET CANT_2 = CANT_1 - 1 WHERE N_PRESTAMO = 'P-0000010'",
          "UPDATE BALANCES SET BALANCE = 1e308 WHERE KIND = 'outstanding' AND N_PRESTAMO = 'P-0000010'"},
         "loan \"P-0000010\": the rewrite of its MSP row would store VLR_K inf", "outstanding 1e+308"},
        // A concept's total: every line finite, their sum not.
        {{"UPDATE MSP SET CANT_2 = CANT_1 - 1", "UPDATE BALANCES SET BALANCE = 5e307 WHERE KIND = 'outstanding'"},
         "the total of concept \"K02\" goes beyond the largest number (inf) once the lines of loan \"P-0000014\" are added",
         "outstanding 5e+307"},
        // The total of all concepts: each concept's finite.
        {{"UPDATE BALANCES SET BALANCE = 1.7976931348623157e308 WHERE KIND = 'outstanding' AND N_PRESTAMO = 'P-0000009'"},
         "the total of all concepts goes beyond the largest number (inf)", "\"K02\" 1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDb db("non_finite", GetParam());
        testing::make_demo_db(db.path(), 50);
        for (const std::string& sql : c.damage) testing::exec_sql(db.path(), sql);
        const std::string before = testing::fingerprint(db.path());
        for (const char* how : {"--dry-run", "--quiet"}) {
            auto result = run_trelm({"run", "--db", db.path(), "--period", "2024-06", how});
            EXPECT_EQ(result.status, 2) << how << ": " << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << how << ": " << result.err;
            EXPECT_NE(result.err.find(c.input), std::string::npos) << how << ": " << result.err;
            EXPECT_NE(result.err.find("nothing was written"), std::string::npos) << how << ": " << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(testing::fingerprint(db.path()), before) << how;
        }
    }
}

TEST(RunCommand, AFileThatIsNotAPayrollDatabaseIsRefused) {
    TempDb text("not_a_db");
    std::ofstream(text.path()) << "N_PRESTAMO,EMPLEADO\nP-1,E-1\n" << std::string(600, 'x') << "\n";
    TempDb empty("empty_sqlite");
    store::open_database(empty.path(), OpenMode::create)->exec("CREATE TABLE orders (id INTEGER)");
    TempDb missing("missing");
    for (const std::string& path : {text.path(), empty.path(), missing.path()}) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"run", "--db", path, "--period", "2024-06"},
                 {"export", "--db", path, "--period", "2024-06"},
                 {"import", "--db", path, "MSP", "/dev/null"},
                 {"explain", "--db", path, "--period", "2024-06", "--loan", "P-1"},
                 {"runs", "--db", path}}) {
            auto result = run_trelm(args);
            EXPECT_EQ(result.status, 2) << args[0] << " " << path; // bad input
            bool named = result.err.find("not a payroll database") != std::string::npos ||
                         result.err.find("cannot open the payroll database") != std::string::npos;
            EXPECT_TRUE(named) << args[0] << " " << path << "\nstderr: " << result.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(missing.path())); // nothing is created by a command that reads
}

TEST(RunCommand, APasswordInTheTargetIsRefusedAndNeverShownWhateverItsEncoding) {
    for (const std::string target : {"postgresql://127.0.0.1:1/payroll?user=someone&%70assword=hunter2",
                                     "postgresql://127.0.0.1:1/payroll?pass%77ord=hunter2",
                                     "postgresql://some/one:hunter2@127.0.0.1:1/payroll",
                                     "dbname='postgresql://someone:hunter2@127.0.0.1:1/payroll'",
                                     "POSTGRESQL://someone:hunter2@127.0.0.1:1/payroll", "Postgres://127.0.0.1:1/payroll?password=hunter2"}) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"runs", "--db", target}, {"run", "--db", target, "--period", "2024-06"}, {"init", target}}) {
            auto result = run_trelm(args);
            EXPECT_NE(result.status, 0) << args[0] << " " << target;
            if (args[0] != "init") {
                EXPECT_EQ(result.status, 2) << args[0] << " " << target;
            }
            EXPECT_EQ(result.err.find("hunter2"), std::string::npos) << result.err;
            EXPECT_EQ(result.out.find("hunter2"), std::string::npos) << result.out;
            EXPECT_NE(result.err.find("holds a password"), std::string::npos) << result.err;
        }
    }
}

// A URI's scheme is read in any case: POSTGRESQL:// names the server as postgresql:// does.
TEST(RunCommandOnServer, AnUpperCaseSchemeNamesTheServer) {
    if (!testing::require_backend(testing::Backend::postgres)) return;
    TempDb db("upper_scheme", testing::Backend::postgres);
    ASSERT_EQ(run_trelm({"init", db.path()}).status, 0);
    const std::size_t scheme = db.path().find("://");
    ASSERT_NE(scheme, std::string::npos) << db.path();
    std::string upper = db.path();
    for (std::size_t i = 0; i < scheme; ++i) upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    auto listed = run_trelm({"runs", "--db", upper});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err.find("cannot open the payroll database"), std::string::npos) << listed.err;
}

TEST_P(RunCommandOn, RunLinesAndLoanRowsAreWhatTrelmCallGivesForTheSameLoans) {
    TempDb db("run_vs_trelm_call", GetParam());
    testing::make_demo_db(db.path(), 300);
    auto connection = store::open_database(db.path(), OpenMode::read_only);
    const payroll::Period period{2024, 6};
    payroll::RunInputs inputs = payroll::load_run_inputs(*connection, period, "");
    auto rows = testing::index_rows(*connection);
    // A fixed-rate loan, an index-linked one with points, one prorated, one without a rate,
    // one whose count ends at 0.
    std::vector<std::string> picked;
    for (const char* where : {"TIPO = 'LIBRANZA'", "TIPO = 'UVR'", "FECHA_K >= '2024-06-01'", "TIPO = 'CERO'", "AJUSTE = '1'"}) {
        auto statement = connection->prepare(std::string("SELECT N_PRESTAMO FROM MSP WHERE ") + where + " ORDER BY N_PRESTAMO LIMIT 1");
        ASSERT_TRUE(statement->step()) << where;
        picked.push_back(std::get<std::string>(statement->column(0)));
    }
    std::map<std::string, std::string> cases;
    for (const std::string& loan : picked) cases[loan] = testing::case_json(payroll::loan_case(inputs, *payroll::read_loan(*connection, loan)), rows);
    connection.reset();

    auto ran = run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--json"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, ""); // no progress bar when standard error is not a terminal
    auto summary = nlohmann::json::parse(ran.out);
    EXPECT_EQ(summary["loans"], 300);
    auto exported = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--format", "json"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    auto lines = nlohmann::json::parse(exported.out);
    connection = store::open_database(db.path(), OpenMode::read_only);

    for (const std::string& loan : picked) {
        SCOPED_TRACE("loan " + loan);
        trelm::testing::TempFile file(cases[loan]);
        auto call = run_trelm({"call", file.path().string()});
        ASSERT_EQ(call.status, 0) << call.err;
        auto effects = nlohmann::json::parse(call.out);
        nlohmann::json posted = nlohmann::json::array();
        for (const auto& line : lines) {
            if (line["N_PRESTAMO"] == loan)
                posted.push_back({{"Concepto", line["Concepto"]}, {"Valor", line["Valor"]}, {"Origen", line["Origen"]}, {"Factor", line["Factor"]}});
        }
        EXPECT_EQ(posted, effects["TAB_N"]);
        if (effects["MSP"]["rewritten"]) {
            EXPECT_EQ(payroll::read_loan(*connection, loan)->msp.VLR_K, effects["MSP"]["VLR_K"].get<double>());
        }
    }
}

TEST_P(RunCommandOn, ImportNamesFileLineAndColumnAndLoadsNothing) {
    TempDb db("import_cli", GetParam());
    ASSERT_EQ(run_trelm({"init", db.path()}).status, 0);
    trelm::testing::TempFile good("N_PRESTAMO,EMPLEADO,CANT_1\nL-1,E-1,12\n", ".csv");
    trelm::testing::TempFile bad("N_PRESTAMO,EMPLEADO,CANT_1\nL-2,E-2,12\nL-3,E-3,doce\n", ".csv");
    auto loaded = run_trelm({"import", "--db", db.path(), "msp", good.path().string()});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("1 row loaded into msp"), std::string::npos) << loaded.out;
    const std::string before = testing::fingerprint(db.path());
    auto refused = run_trelm({"import", "--db", db.path(), "MSP", bad.path().string()});
    EXPECT_EQ(refused.status, 2); // bad input
    EXPECT_NE(refused.err.find(bad.path().string() + ":3:3: column CANT_1: \"doce\" is not a whole number"), std::string::npos) << refused.err;
    EXPECT_EQ(testing::fingerprint(db.path()), before);
}

TEST_P(RunCommandOn, DemoBuildsItsDatabaseRunsAndReplacesOnlyItsOwnFile) {
    TempDb db("demo", GetParam());
    auto first = run_trelm({"demo", "--loans", "2000", "--db", db.path()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("2,000 loans processed"), std::string::npos) << first.out;
    // The demo's first loans are made to show each reason for no line.
    EXPECT_NE(first.out.find("no rate found: P-0000006, "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("installment count 0 or below: P-0000008, "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("no line with a positive value and a concept code: P-0000011, "), std::string::npos) << first.out;
    auto again = run_trelm({"demo", "--loans", "20", "--db", db.path(), "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["loans"], 20);

    TempDb other("not_demo", GetParam());
    ASSERT_EQ(run_trelm({"init", other.path()}).status, 0);
    const std::string before = testing::fingerprint(other.path());
    auto refused = run_trelm({"demo", "--db", other.path()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("is not a demo database"), std::string::npos) << refused.err;
    EXPECT_EQ(testing::fingerprint(other.path()), before);

    auto runs = run_trelm({"runs", "--db", db.path(), "--json"});
    ASSERT_EQ(runs.status, 0) << runs.err;
    auto list = nlohmann::json::parse(runs.out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["in_force"], true);
    EXPECT_EQ(list[0]["status"], "complete");
}

// Runs the built tool with its standard output sent to stdout_path (/dev/full: every write fails).
trelm::testing::RunResult run_trelm_into(const std::string& stdout_path, const std::vector<std::string>& args) {
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > " + stdout_path, (trelm::testing::bin_dir() / "trelm").string()};
    shell.insert(shell.end(), args.begin(), args.end());
    return trelm::testing::run_program("/bin/sh", shell);
}

// Whether the run is in the database's list of runs, complete.
bool run_landed(const std::string& db, std::int64_t run) {
    auto runs = run_trelm({"runs", "--db", db, "--json"});
    EXPECT_EQ(runs.status, 0) << runs.err;
    for (const auto& listed : nlohmann::json::parse(runs.out))
        if (listed["run"] == run) return listed["status"] == "complete";
    return false;
}

std::size_t count_lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_P(RunCommandOn, ASummaryTotalOfAnySizeIsPrintedExactly) {
    TempDb db("huge_total", GetParam());
    testing::make_demo_db(db.path(), 50);
    // Totals past what a 64-bit integer holds.
    testing::exec_sql(db.path(), "UPDATE BALANCES SET BALANCE = 1e22 WHERE N_PRESTAMO = 'P-0000001'");
    auto ran = run_trelm({"run", "--db", db.path(), "--period", "2024-06"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    auto exported = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--format", "json"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    std::map<std::string, base::ExactSum> totals; // the exact sums of the lines, as the run adds them
    for (const auto& line : nlohmann::json::parse(exported.out)) totals[line["Concepto"]].add(line["Valor"].get<double>());
    ASSERT_GT(totals["K01"].value(), 9.3e18);
    for (const auto& [code, total] : totals) {
        const std::string shown = base::money_text(total, 2);
        EXPECT_EQ(shown.find('e'), std::string::npos) << shown;
        EXPECT_NE(ran.out.find(code + " ") , std::string::npos) << code;
        EXPECT_NE(ran.out.find(" " + shown + "\n"), std::string::npos) << code << " " << shown << "\n" << ran.out;
    }
}

TEST_P(RunCommandOn, WhatFailsAfterTheRunLandedIsSaidToBeAfterItNeverRolledBack) {
    TempDb db("after_landing", GetParam());
    testing::make_demo_db(db.path(), 60);
    testing::exec_sql(db.path(), "UPDATE SETTINGS SET SETTING_VALUE = '1' WHERE NAME = 'MSP:DEBUGTRELM'");
    struct Case {
        std::vector<std::string> args; // after "run --db DB --period 2024-06"
        const char* says;              // after "trelm run: run N of 2024-06 landed, but "
        bool trace_kept;               // the message names a part file that holds the trace
    };
    const Case cases[] = {
        {{}, "its summary could not be written", false},
        {{"--json"}, "its summary could not be written", false},
        {{"--trace", "-"}, "its trace could not be written to standard output; its trace lines are kept in ", true},
    };
    std::int64_t run = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"run", "--db", db.path(), "--period", "2024-06"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = run_trelm_into("/dev/full", args);
        ++run;
        const std::string landed = "trelm run: run " + std::to_string(run) + " of 2024-06 landed, but " + c.says;
        EXPECT_EQ(result.status, 3) << result.err;
        EXPECT_NE(result.err.find(landed), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("rolled back"), std::string::npos) << result.err;
        EXPECT_TRUE(run_landed(db.path(), run)) << result.err;
        if (!c.trace_kept) continue;
        std::size_t at = result.err.find(landed) + landed.size();
        const std::string part = result.err.substr(at, result.err.find('\n', at) - at);
        ASSERT_TRUE(std::filesystem::is_regular_file(part)) << part;
        const std::string kept = trelm::testing::read_file(part);
        std::filesystem::remove(part);
        EXPECT_GT(count_lines(kept), 60u);
        EXPECT_EQ(kept.substr(0, 14), " INICIA TRELM ") << kept.substr(0, 80);
        // The summary, on standard error, counts the lines kept.
        const std::size_t count = result.err.find("Trace lines: ");
        ASSERT_NE(count, std::string::npos) << result.err;
        std::string digits;
        for (std::size_t i = count + 13; i < result.err.size() && (std::isdigit(static_cast<unsigned char>(result.err[i])) || result.err[i] == ','); ++i)
            if (result.err[i] != ',') digits += result.err[i];
        EXPECT_EQ(digits, std::to_string(count_lines(kept))) << result.err;
    }
}

TEST_P(RunCommandOn, TheTraceReplacesARegularFileOrANewPathGoesToStandardOutputOrIsRefused) {
    TempDb db("trace_paths", GetParam());
    testing::make_demo_db(db.path(), 40);
    testing::exec_sql(db.path(), "UPDATE SETTINGS SET SETTING_VALUE = '1' WHERE NAME = 'MSP:DEBUGTRELM'");
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("trelm_trace_paths_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "old.trace").string(), fresh = (dir / "new.trace").string();
    const std::string linked = (dir / "linked.trace").string(), link = (dir / "link").string();
    std::ofstream(file) << "an earlier trace\n";
    std::ofstream(linked) << "an earlier trace\n";
    std::filesystem::create_symlink(linked, link);
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir / "to_device");
    std::filesystem::create_symlink(dir, dir / "to_dir");
    std::filesystem::create_symlink(dir / "nothing", dir / "to_nothing");

    // Where the trace may go: the file that then holds it.
    struct Good {
        std::string trace;
        std::string holder;
    };
    std::size_t lines = 0;
    for (const Good& c : {Good{file, file}, Good{fresh, fresh}, Good{link, linked}, Good{"-", ""}}) {
        auto result = run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--trace", c.trace, "--json"});
        ASSERT_EQ(result.status, 0) << c.trace << "\n" << result.err;
        // With the trace on standard output, the summary goes to standard error.
        const std::string trace = c.holder.empty() ? result.out : trelm::testing::read_file(c.holder);
        const auto summary = nlohmann::json::parse(c.holder.empty() ? result.err : result.out);
        EXPECT_EQ(summary["trace_lines"], count_lines(trace)) << c.trace;
        EXPECT_EQ(summary["trace_file"], c.trace) << c.trace;
        EXPECT_EQ(trace.substr(0, 14), " INICIA TRELM ") << c.trace;
        if (lines == 0) lines = count_lines(trace);
        EXPECT_EQ(count_lines(trace), lines) << c.trace;
    }
    EXPECT_GT(lines, 40u);
    EXPECT_TRUE(std::filesystem::is_symlink(link)); // the link stays; its target took the trace
    // Without --trace the lines are counted all the same.
    auto untraced = run_trelm({"run", "--db", db.path(), "--period", "2024-06"});
    ASSERT_EQ(untraced.status, 0) << untraced.err;
    EXPECT_NE(untraced.out.find("Trace lines: " + std::to_string(lines) + " (not kept: give --trace FILE to keep them)"), std::string::npos)
        << untraced.out;

    // Any other kind of path is bad input, refused before the run starts.
    struct Bad {
        std::string trace;
        std::string message;
    };
    const Bad bad[] = {
        {"/dev/null", "/dev/null is a character device; give a regular file, a path where nothing is yet, or - for standard output"},
        {fifo, fifo + " is a FIFO"},
        {dir.string(), dir.string() + " is a directory"},
        {(dir / "to_device").string(), "to_device is a symbolic link to a character device"},
        {(dir / "to_dir").string(), "to_dir is a symbolic link to a directory"},
        {(dir / "to_nothing").string(), "to_nothing is a symbolic link to nothing"},
        {(dir / "no_dir" / "x").string(), "no_dir/x: cannot write the trace file (No such file or directory)"},
    };
    const std::string before = testing::fingerprint(db.path());
    for (const Bad& c : bad) {
        auto result = run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--trace", c.trace});
        EXPECT_EQ(result.status, 2) << c.trace << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Refused before its transaction began: not started, so nothing is said to be rolled back.
        EXPECT_NE(result.err.find("the run of 2024-06 was not started; nothing was written"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("rolled back"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(testing::fingerprint(db.path()), before);
    // A command's --output follows the same rule.
    auto compared = run_trelm({"compare", "--db", db.path(), "1", "2", "--output", "/dev/null"});
    EXPECT_EQ(compared.status, 2) << compared.err;
    EXPECT_NE(compared.err.find("/dev/null is a character device"), std::string::npos) << compared.err;
    struct stat null_device {};
    ASSERT_EQ(stat("/dev/null", &null_device), 0);
    EXPECT_TRUE(S_ISCHR(null_device.st_mode));
    // The output is written through a part file of its own: a link planted where a fixed part
    // name would be is never followed, and the file lands in place whole.
    const std::string exported = (dir / "lines.csv").string();
    std::filesystem::create_symlink(linked, exported + ".part");
    auto to_file = run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--format", "csv", "--output", exported});
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(trelm::testing::read_file(exported), run_trelm({"export", "--db", db.path(), "--period", "2024-06", "--format", "csv"}).out);
    EXPECT_EQ(count_lines(trelm::testing::read_file(linked)), lines) << "the planted link was written through";
    std::filesystem::remove(exported);
    std::filesystem::remove(exported + ".part");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 8)
        << "a part file was left behind";
    std::filesystem::remove_all(dir);
}

TEST_P(RunCommandOn, ControlCharactersFromDataOrArgumentsReachTheTerminalEscaped) {
    TempDb db("control_characters", GetParam());
    testing::make_demo_db(db.path(), 50);
    const char* chr = on_server() ? "chr" : "char";
    // P-0000006 gets no line (no rate found), so the summary lists it by number.
    for (const char* table : {"MSP", "BALANCES"})
        testing::exec_sql(db.path(), std::string("UPDATE ") + table + " SET N_PRESTAMO = 'P-' || " + chr + "(27) || '[2J6' WHERE N_PRESTAMO = 'P-0000006'");
    testing::exec_sql(db.path(), std::string("UPDATE MSP SET EMPLEADO = 'E' || ") + chr + "(27) || ']0;x' || " + chr + "(7) WHERE N_PRESTAMO = 'P-0000001'");
    // U+202E (RIGHT-TO-LEFT OVERRIDE) would show "E-2" followed by it and "1" reversed.
    testing::exec_sql(db.path(), std::string("UPDATE MSP SET EMPLEADO = 'E-2' || ") + chr + "(8238) || '1' WHERE N_PRESTAMO = 'P-0000002'");
    struct Case {
        std::vector<std::string> args; // after the command's --db DB
        const char* command;
        const char* shown;             // the escaped text, on standard output or error
    };
    const Case cases[] = {
        {{"--period", "2024-06", "--codes", "\x1b"}, "run", "Run codes \"\\x1B\": process type \"\\x1B\""},
        {{"--period", "2024-06"}, "run", "no rate found: P-\\x1B[2J6"},
        {{}, "runs", "\"\\x1B\""},
        {{"--period", "2024-06", "--loan", "P-0000001"}, "explain", "employee E\\x1B]0;x\\x07"},
        {{"--period", "2024-06", "--loan", "P-\x1b[2J\n"}, "explain", "no loan N_PRESTAMO \"P-\\x1B[2J\\n\""},
        {{"--period", "\x1b[2J"}, "run", "period \"\\x1B[2J\" is not a payroll period"},
        {{"--loans", "\x1b[2J"}, "demo", "--loans: \"\\x1B[2J\" is not a whole number"}, // a usage error
        {{"--period", "2024-06", "--loan", "P-0000002"}, "explain", "employee E-2\\u202E1"},
        {{"2024-05", "2024-06"}, "compare", "E-2\\u202E1"},
        {{"--period", "2024-06", "--loan", "P-1\xe2\x80\xae" "2\xe2\x80\xa8" "3\xe2\x81\xa6"}, "explain",
         "no loan N_PRESTAMO \"P-1\\u202E2\\u20283\\u2066\""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {c.command, "--db", db.path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto result = run_trelm(args);
        const std::string both = result.out + result.err;
        EXPECT_EQ(both.find('\x1b'), std::string::npos) << c.command << ": " << both;
        EXPECT_EQ(both.find('\x07'), std::string::npos) << c.command << ": " << both;
        for (const char* reordering : {"\xe2\x80\xae", "\xe2\x80\xa8", "\xe2\x81\xa6"}) EXPECT_EQ(both.find(reordering), std::string::npos) << c.command << ": " << both;
        EXPECT_NE(both.find(c.shown), std::string::npos) << c.command << ": " << both;
    }
    // A case file's name, in trelm call's message.
    auto call = run_trelm({"call", "/nonexistent/\x1b[2J.json"});
    EXPECT_EQ(call.status, 2);
    EXPECT_NE(call.err.find("/nonexistent/\\x1B[2J.json"), std::string::npos) << call.err;
    EXPECT_EQ(call.err.find('\x1b'), std::string::npos) << call.err;
    // JSON keeps the data as it is (in its own escaping).
    auto json = run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    bool listed = false;
    const auto summary = nlohmann::json::parse(json.out);
    for (const auto& group : summary["no_line"])
        for (const auto& loan : group["loan_numbers"]) listed = listed || loan == "P-\x1b[2J6";
    EXPECT_TRUE(listed) << json.out;
}

TEST_P(RunCommandOn, InputsWithoutBoundsAreRefusedSayingTheBound) {
    TempDb db("bounds", GetParam());
    testing::make_demo_db(db.path(), 20);
    const std::string before = testing::fingerprint(db.path());
    TempDb demo("bounds_demo", GetParam());
    struct Case {
        std::vector<std::string> args;
        std::string stdin_path;
        const char* message;
    };
    const Case cases[] = {
        {{"call", "/dev/zero"}, "/dev/null", "trelm call: /dev/zero: is larger than 4 MiB; no case file is"},
        {{"call", "-"}, "/dev/zero", "trelm call: <stdin>: is larger than 4 MiB"},
        {{"import", "--db", db.path(), "MSP", "/dev/zero"}, "/dev/null", "/dev/zero: line 1, column 1: the record is longer than 1 MiB"},
        {{"demo", "--loans", "18446744073709551615", "--db", demo.path()}, "/dev/null",
         "--loans: 18446744073709551615 is out of range: give a whole number from 0 to 10000000"},
        {{"demo", "--loans", "10000001", "--db", demo.path()}, "/dev/null", "--loans: 10000001 is out of range"},
        {{"demo", "--loans", "-1", "--db", demo.path()}, "/dev/null", "--loans: -1 is out of range"},
        {{"export", "--db", db.path(), "--run", "99999999999999999999"}, "/dev/null",
         "--run: 99999999999999999999 is out of range: give a whole number 1 or above"},
        {{"export", "--db", db.path(), "--run", "1e3"}, "/dev/null", "--run: \"1e3\" is not a whole number 1 or above"},
        {{"report", "--db", db.path(), "--period", "2024-06", "--run", "0", "--output", "-"}, "/dev/null",
         "--run: 0 is out of range: give a whole number 1 or above"},
        {{"export", "--db", db.path(), "--run", "0"}, "/dev/null", "--run: 0 is out of range"},
        {{"export", "--db", db.path(), "--period", "2024-06", "--output", ""}, "/dev/null", "--output: an empty path names no file"},
        {{"report", "--db", db.path(), "--period", "2024-06", "--out", ""}, "/dev/null", "an empty path names no file"},
        {{"run", "--db", db.path(), "--period", "2024-06", "--trace", ""}, "/dev/null", "--trace: an empty path names no file"},
        {{"run", "--db", db.path(), "--period", "2024-06", "--process-type", ""}, "/dev/null", "--process-type is empty"},
        {{"explain", "--db", db.path(), "--period", "2024-06", "--loan", "P-0000001", "--rate-source", ""}, "/dev/null", "--rate-source is empty"},
    };
    for (const Case& c : cases) {
        auto result = run_trelm(c.args, c.stdin_path);
        EXPECT_EQ(result.status, 2) << c.args[0] << " " << c.args[1] << "\n" << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(testing::fingerprint(db.path()), before);
    if (!on_server()) {
        EXPECT_FALSE(std::filesystem::exists(demo.path()));
    }
}

// An SQLite commit lands or not; only a server's connection can be lost while it commits.
TEST(RunCommandOnServer, AConnectionLostDuringTheCommitSaysTheOutcomeIsNotKnown) {
    if (!testing::require_backend(testing::Backend::postgres)) return;
    TempDb db("commit_lost", testing::Backend::postgres);
    testing::make_demo_db(db.path(), 40);
    testing::exec_sql(db.path(), "UPDATE SETTINGS SET SETTING_VALUE = '1' WHERE NAME = 'MSP:DEBUGTRELM'");
    // The server process ends itself while it commits the run (a deferred trigger runs at COMMIT).
    testing::exec_sql(db.path(),
                      "CREATE FUNCTION end_session() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                      "PERFORM pg_terminate_backend(pg_backend_pid()); PERFORM pg_sleep(5); RETURN NULL; END $$; "
                      "CREATE CONSTRAINT TRIGGER end_at_commit AFTER INSERT ON RUNS DEFERRABLE INITIALLY DEFERRED "
                      "FOR EACH ROW EXECUTE FUNCTION end_session()");
    const std::string trace = (std::filesystem::temp_directory_path() / ("trelm_commit_lost_" + std::to_string(getpid()))).string();
    auto result = run_trelm({"run", "--db", db.path(), "--period", "2024-06", "--trace", trace});
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_NE(result.err.find("the server may or may not have committed the transaction"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("trelm run: whether the run of 2024-06 landed is not known; see `trelm runs` before running it again"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("rolled back"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("nothing of it was written"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    // The trace is kept where the message says.
    const std::string kept = "trelm run: its trace is kept in ";
    const std::size_t at = result.err.find(kept);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string part = result.err.substr(at + kept.size(), result.err.find('\n', at) - at - kept.size());
    EXPECT_TRUE(part.starts_with(trace + ".")) << part;
    EXPECT_GT(count_lines(trelm::testing::read_file(part)), 40u);
    std::filesystem::remove(part);
    EXPECT_FALSE(std::filesystem::exists(trace));
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, RunCommandOn, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm::db
