// The payroll run over a database, in process: each loan gets exactly what a replayed call of
// the same loan gives; a run lands whole or not at all; the latest complete run of a period is
// the one in force; explain changes nothing. Each test runs on every back end (SQLite, and
// PostgreSQL when TRELM_PG_URL names a server; under CI a missing server fails the test).
#include "payroll/period_run.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "payroll/cached_index.h"
#include "import/csv_reader.h"
#include "base/error.h"
#include "payroll/explain.h"
#include "payroll/loan_call.h"
#include "output/explain_text.h"
#include "output/line_export.h"
#include "payroll/loan_case.h"
#include "record/loan_reader.h"
#include "record/run_inputs.h"
#include "record/run_store.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"
#include "call/call_once.h"
#include "call/effects.h"
#include "call/host_setup.h"
#include "store/open_database.h"
#include "store/index_backend.h"

namespace trelm::payroll {
namespace {

using testing::QuietObserver;
using testing::TempDb;

const Period kPeriod{2024, 6};

// What a loan's call gives when replayed from its case, as `trelm call` replays it.
call::Effects replay(const call::Module& module, call::Case c, const std::vector<call::CaseMndcRow>& rows) {
    c.mndc = rows;
    call::Effects effects = call::call_once(module, c);
    call::reset_host_state();
    return effects;
}

std::map<std::string, std::vector<PostedLine>> lines_by_loan(db::Connection& connection, std::int64_t run) {
    std::map<std::string, std::vector<PostedLine>> lines;
    for_each_line(connection, run, [&](const PostedLine& line) { lines[line.loan].push_back(line); });
    return lines;
}

RunOptions options(const Period& period, const std::string& codes = "", const std::string& trace = "") {
    RunOptions run;
    run.period = period;
    run.codes = codes;
    run.trace_path = trace;
    return run;
}

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class PeriodRun : public ::testing::TestWithParam<testing::Backend> {
  protected:
    PeriodRun() : module_(testing::module_path()) {}

    void SetUp() override {
        if (!testing::require_backend(GetParam())) return;
        db_ = std::make_unique<TempDb>("period_run", GetParam());
    }

    RunSummary run(const RunOptions& options, RunObserver& observer) {
        auto connection = store::open_database(db_->path(), db::OpenMode::read_write);
        return run_period(*connection, module_, options, observer);
    }
    RunSummary run(const std::string& codes = "") {
        QuietObserver observer;
        return run(options(kPeriod, codes, ""), observer);
    }

    std::unique_ptr<TempDb> db_;
    call::Module module_;
};

TEST_P(PeriodRun, EveryLoanGetsExactlyWhatItsReplayedCallGives) {
    // Every process type and rate source the module tells apart, traced.
    for (const char* codes : {"", "P", " F", "pf"}) {
        TempDb db("run_vs_call", GetParam());
        testing::make_demo_db(db.path(), 200, 3);
        testing::exec_sql(db.path(), "UPDATE SETTINGS SET SETTING_VALUE = '1' WHERE NAME = 'MSP:DEBUGTRELM'");
        auto connection = store::open_database(db.path(), db::OpenMode::read_write);
        RunInputs inputs = load_run_inputs(*connection, kPeriod, codes);
        std::vector<call::CaseMndcRow> rows = testing::index_rows(*connection);
        std::vector<LoanRow> before;
        LoanReader reader(*connection, 64);
        for (LoanRow loan; reader.next(loan);) before.push_back(loan);

        TempDb trace("trace");
        QuietObserver observer;
        RunSummary summary = run_period(*connection, module_, options(kPeriod, codes, trace.path()), observer);
        ASSERT_EQ(summary.loans, 200);

        auto stored = lines_by_loan(*connection, summary.run_id);
        std::ifstream trace_file(trace.path());
        std::int64_t entries = 0;
        std::int64_t trace_lines = 0;
        for (const LoanRow& loan : before) {
            SCOPED_TRACE(std::string("codes \"") + codes + "\", loan " + loan.msp.N_PRESTAMO);
            call::Effects expected = replay(module_, loan_case(inputs, loan), rows);
            const std::vector<PostedLine>& got = stored[loan.msp.N_PRESTAMO];
            ASSERT_EQ(got.size(), expected.tab_n.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].line_no, static_cast<int>(i + 1));
                EXPECT_EQ(got[i].employee, loan.msp.EMPLEADO);
                EXPECT_EQ(got[i].concepto, expected.tab_n[i].Concepto);
                EXPECT_TRUE(same_double(got[i].valor, expected.tab_n[i].Valor)) << got[i].valor << " vs " << expected.tab_n[i].Valor;
                EXPECT_EQ(got[i].origen, expected.tab_n[i].Origen);
                EXPECT_TRUE(same_double(got[i].factor, expected.tab_n[i].Factor));
            }
            entries += static_cast<std::int64_t>(got.size());
            // The loan row holds what the call's rewrite wrote, and nothing else changed.
            std::optional<LoanRow> after = read_loan(*connection, loan.msp.N_PRESTAMO);
            ASSERT_TRUE(after);
            EXPECT_TRUE(same_double(after->msp.VLR_K, expected.rewritten ? expected.vlr_k : loan.msp.VLR_K));
            EXPECT_EQ(after->msp.EMPLEADO, loan.msp.EMPLEADO);
            EXPECT_EQ(after->msp.AJUSTE, loan.msp.AJUSTE);
            EXPECT_EQ(DATE_compare(after->msp.FECHA_K, loan.msp.FECHA_K), 0);
            EXPECT_EQ(after->msp.CANT_2, loan.msp.CANT_2);
            // The trace file holds the call's trace lines, in order, and the summary counts them.
            trace_lines += static_cast<std::int64_t>(expected.rru.size());
            for (const std::string& line : expected.rru) {
                std::string written;
                ASSERT_TRUE(std::getline(trace_file, written));
                EXPECT_EQ(written, line);
            }
        }
        std::string extra;
        EXPECT_FALSE(std::getline(trace_file, extra)) << "trace line no call wrote: " << extra;
        EXPECT_EQ(summary.trace_lines, trace_lines);
        EXPECT_EQ(summary.trace_path, trace.path());
        EXPECT_EQ(summary.entries, entries);
        EXPECT_GT(entries, 200);
    }
}

TEST_P(PeriodRun, ExportGivesBackTheStoredLinesExactly) {
    testing::make_demo_db(db_->path(), 150);
    // Texts that CSV must quote: a comma, a quote, a line break.
    testing::exec_sql(db_->path(), "UPDATE MSP SET EMPLEADO = 'E,1' WHERE N_PRESTAMO = 'P-0000001'");
    testing::exec_sql(db_->path(), "UPDATE MSP SET EMPLEADO = 'E\"2' WHERE N_PRESTAMO = 'P-0000002'");
    const char* line_break = GetParam() == testing::Backend::postgres ? "chr(10)" : "char(10)";
    testing::exec_sql(db_->path(), std::string("UPDATE MSP SET EMPLEADO = 'E' || ") + line_break + " || '3' WHERE N_PRESTAMO = 'P-0000003'");
    testing::exec_sql(db_->path(), "UPDATE CMP SET Cpto_k = 'K,1' WHERE TIPO = 'LIBRANZA'");
    RunSummary summary = run();
    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    std::vector<PostedLine> stored;
    for_each_line(*connection, summary.run_id, [&](const PostedLine& line) { stored.push_back(line); });
    ASSERT_EQ(static_cast<std::int64_t>(stored.size()), summary.entries);

    std::stringstream csv, json;
    EXPECT_EQ(output::export_lines(*connection, summary.run_id, output::ExportFormat::csv, csv), summary.entries);
    EXPECT_EQ(output::export_lines(*connection, summary.run_id, output::ExportFormat::json, json), summary.entries);
    auto parsed = nlohmann::json::parse(json.str());
    ASSERT_EQ(parsed.size(), stored.size());

    CsvReader reader(csv);
    std::vector<std::string> fields;
    ASSERT_TRUE(reader.next(fields));
    EXPECT_EQ(fields, (std::vector<std::string>{"PERIOD", "RUN_ID", "N_PRESTAMO", "EMPLEADO", "LINE_NO", "Concepto", "Valor", "Origen", "Factor"}));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const PostedLine& line = stored[i];
        ASSERT_TRUE(reader.next(fields));
        EXPECT_EQ(fields[0], "2024-06");
        EXPECT_EQ(fields[2], line.loan);
        EXPECT_EQ(fields[3], line.employee);
        EXPECT_EQ(fields[4], std::to_string(line.line_no));
        EXPECT_EQ(fields[5], line.concepto);
        EXPECT_EQ(fields[6].find_first_of("eE"), std::string::npos) << fields[6];
        EXPECT_TRUE(same_double(std::stod(fields[6]), line.valor)) << fields[6];
        EXPECT_EQ(fields[7], line.origen);
        EXPECT_TRUE(same_double(std::stod(fields[8]), line.factor)) << fields[8];
        EXPECT_EQ(parsed[i]["N_PRESTAMO"], line.loan);
        EXPECT_EQ(parsed[i]["LINE_NO"], line.line_no);
        EXPECT_TRUE(same_double(parsed[i]["Valor"].get<double>(), line.valor));
        EXPECT_TRUE(same_double(parsed[i]["Factor"].get<double>(), line.factor));
    }
    EXPECT_FALSE(reader.next(fields));
    EXPECT_EQ(stored[0].employee, "E,1");
    EXPECT_EQ(stored[0].concepto, "K,1");
}

TEST_P(PeriodRun, TheLatestCompleteRunOfAPeriodIsInForceAndNothingIsCountedTwice) {
    testing::make_demo_db(db_->path(), 120);
    RunSummary first = run();
    // The loan's balance changes between the two runs of June; May is run in between.
    testing::exec_sql(db_->path(), "UPDATE BALANCES SET BALANCE = BALANCE * 2 WHERE N_PRESTAMO = 'P-0000001' AND KIND = 'outstanding'");
    QuietObserver observer;
    RunSummary may = run(options(Period{2024, 5}), observer);
    RunSummary second = run();

    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    EXPECT_EQ(run_in_force(*connection, kPeriod), second.run_id);
    EXPECT_EQ(run_in_force(*connection, Period{2024, 5}), may.run_id);
    EXPECT_FALSE(run_in_force(*connection, Period{2024, 7}));

    auto old_lines = lines_by_loan(*connection, first.run_id);
    auto new_lines = lines_by_loan(*connection, second.run_id);
    EXPECT_NE(old_lines["P-0000001"][0].valor, new_lines["P-0000001"][0].valor); // the earlier run's lines stay on record
    std::stringstream in_force;
    EXPECT_EQ(output::export_lines(*connection, *run_in_force(*connection, kPeriod), output::ExportFormat::csv, in_force), second.entries);

    std::stringstream listing;
    output::list_runs_to(*connection, output::ExportFormat::table, listing);
    EXPECT_NE(listing.str().find("superseded by run " + std::to_string(second.run_id)), std::string::npos) << listing.str();
    auto runs = list_runs(*connection);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].status, RunStatus::complete);
    EXPECT_EQ(runs[0].loans, 120);
    EXPECT_EQ(runs[0].entries, first.entries);
}

TEST_P(PeriodRun, AFailureInTheMiddleRollsTheWholeRunBack) {
    struct Case {
        const char* damage;   // on SQLite
        const char* pg_damage; // the same on PostgreSQL; nullptr: its typed columns cannot hold it
        const char* message;
    };
    const Case cases[] = {
        {"CREATE TRIGGER full_disk BEFORE UPDATE ON MSP WHEN NEW.N_PRESTAMO = 'P-0001090' BEGIN SELECT RAISE(ABORT, 'disk full'); END",
         "CREATE FUNCTION full_disk() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.N_PRESTAMO = 'P-0001090' THEN "
         "RAISE EXCEPTION 'disk full'; END IF; RETURN NEW; END $$; "
         "CREATE TRIGGER full_disk BEFORE UPDATE ON MSP FOR EACH ROW EXECUTE FUNCTION full_disk()",
         // On PostgreSQL the rewrites go in bulk, so the failure is found when they are sent.
         "loan \"P-0001090\": "},
        {"UPDATE MSP SET TIPO = 'NOPE' WHERE N_PRESTAMO = 'P-0001080'", "UPDATE MSP SET TIPO = 'NOPE' WHERE N_PRESTAMO = 'P-0001080'",
         "table MSP, row N_PRESTAMO \"P-0001080\", column TIPO: the loan type \"NOPE\" is not in table CMP"},
        {"UPDATE MSP SET CANT_2 = 'x' WHERE N_PRESTAMO = 'P-0001070'", nullptr,
         "table MSP, row N_PRESTAMO \"P-0001070\", column CANT_2: holds the text \"x\"; expected a whole number"},
        {"UPDATE BALANCES SET BALANCE = 'many' WHERE N_PRESTAMO = 'P-0001060' AND KIND = 'interest_base'", nullptr,
         "table BALANCES, row N_PRESTAMO \"P-0001060\", KIND \"interest_base\", column BALANCE: holds the text \"many\""},
    };
    for (const Case& base : cases) {
        Case c = base;
        if (GetParam() == testing::Backend::postgres) {
            if (!c.pg_damage) continue;
            c.damage = c.pg_damage;
        }
        TempDb db("rollback", GetParam());
        testing::make_demo_db(db.path(), 1200, 2); // more loans than one batch of the reader
        testing::exec_sql(db.path(), c.damage);
        const std::string before = testing::fingerprint(db.path());
        auto connection = store::open_database(db.path(), db::OpenMode::read_write);
        QuietObserver observer;
        try {
            run_period(*connection, module_, options(kPeriod), observer);
            ADD_FAILURE() << "the run landed despite: " << c.damage;
        } catch (const base::Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.damage << "\nmessage: " << error.what();
            // The back end's own reason travels with it.
            if (std::string(c.damage).find("disk full") != std::string::npos) {
                EXPECT_NE(std::string(error.what()).find("disk full"), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find("MSP row did not land ("), std::string::npos) << error.what();
            }
        }
        EXPECT_GT(observer.done, 0) << "the failure should come in the middle of the run: " << c.damage;
        EXPECT_EQ(testing::fingerprint(db.path()), before) << c.damage;
    }
}

TEST_P(PeriodRun, AnInterruptedRunLeavesTheDatabaseAsItWas) {
    testing::make_demo_db(db_->path(), 200);
    const std::string before = testing::fingerprint(db_->path());
    QuietObserver observer;
    observer.stop_after = 150;
    EXPECT_THROW(run(options(kPeriod), observer), RunInterrupted);
    EXPECT_EQ(observer.done, 150);
    EXPECT_EQ(testing::fingerprint(db_->path()), before);
    EXPECT_EQ(run().run_id, 1); // and the next run goes through, as the first
}

TEST_P(PeriodRun, ATraceThatCannotBePutInPlaceAfterTheRunLandedIsKeptInItsPartFile) {
    testing::make_demo_db(db_->path(), 300);
    testing::exec_sql(db_->path(), "UPDATE SETTINGS SET SETTING_VALUE = '1' WHERE NAME = 'MSP:DEBUGTRELM'");
    TempDb trace("trace_in_the_way");
    std::ofstream(trace.path()) << "the trace of an earlier run\n";
    // Halfway through the run the trace file is replaced by a directory, which a trace must
    // never replace.
    class SwappingObserver final : public RunObserver {
      public:
        explicit SwappingObserver(std::string path) : path_(std::move(path)) {}
        void progress(std::int64_t loans, std::int64_t) override {
            if (loans != 150) return;
            std::filesystem::remove(path_);
            std::filesystem::create_directory(path_);
        }
        void prompt(std::string_view, std::string_view) override {}
        bool stop_requested() override { return false; }

      private:
        std::string path_;
    } observer(trace.path());
    RunSummary summary = run(options(kPeriod, "", trace.path()), observer);

    EXPECT_NE(summary.trace_failure.find(trace.path() + " is a directory"), std::string::npos) << summary.trace_failure;
    EXPECT_TRUE(std::filesystem::is_directory(trace.path()));
    ASSERT_NE(summary.trace_path, trace.path());
    EXPECT_TRUE(summary.trace_path.ends_with(".part")) << summary.trace_path;
    std::ifstream kept(summary.trace_path);
    std::int64_t lines = 0;
    for (std::string line; std::getline(kept, line);) ++lines;
    EXPECT_GT(summary.trace_lines, 300);
    EXPECT_EQ(lines, summary.trace_lines);
    std::filesystem::remove(summary.trace_path);
    std::filesystem::remove(trace.path());
    // The run landed all the same.
    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    EXPECT_EQ(run_in_force(*connection, kPeriod), summary.run_id);
}

// Lets a test act while the run goes on: act runs once, when at loans are done.
class ActingObserver final : public RunObserver {
  public:
    ActingObserver(std::int64_t at, std::function<void()> act) : at_(at), act_(std::move(act)) {}
    void progress(std::int64_t loans, std::int64_t) override {
        if (loans == at_) act_();
    }
    void prompt(std::string_view, std::string_view) override {}
    bool stop_requested() override { return false; }

  private:
    std::int64_t at_;
    std::function<void()> act_;
};

// On SQLite no other client writes while a run does: these run on the server alone, so that
// no test skips itself when a server is given.
class PeriodRunOnServer : public PeriodRun {};

TEST_P(PeriodRunOnServer, SettlesTheLoansAsTheyStoodWhenItBegan) {
    // More loans than the run reads at once, so that the rows it reads later are read after
    // the other client's change.
    testing::make_demo_db(db_->path(), 1200, 1);
    auto other = store::open_database(db_->path(), db::OpenMode::read_write);

    // A loan inserted by another client during the run is not in it.
    ActingObserver inserting(10, [&] { other->exec("INSERT INTO MSP (N_PRESTAMO, TIPO, MONTO_T) VALUES ('P-9999999', 'LIBRANZA', 1000)"); });
    RunSummary summary = run(options(kPeriod), inserting);
    EXPECT_EQ(summary.loans, 1200);
    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    EXPECT_EQ(lines_by_loan(*connection, summary.run_id).count("P-9999999"), 0u);

    // Loans deleted by another client during the run, which the run then rewrites: the run
    // fails, saying to run it again, and nothing of it lands.
    ActingObserver deleting(10, [&] { other->exec("DELETE FROM MSP WHERE N_PRESTAMO BETWEEN 'P-0001100' AND 'P-0001110'"); });
    try {
        run(options(kPeriod), deleting);
        ADD_FAILURE() << "the run landed without the deleted loans";
    } catch (const base::Error& error) {
        EXPECT_NE(std::string(error.what()).find("another client changed the rows that this transaction works on since it began"),
                  std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("run it again"), std::string::npos) << error.what();
    }
    EXPECT_EQ(list_runs(*connection).size(), 1u);
}

TEST_P(PeriodRun, WhileARunWritesReadersReadTheLastCommittedStateAndWritersAreToldItIsBusy) {
    using trelm::testing::run_trelm;
    // Enough loans on SQLite for the run's changes to outgrow its page cache.
    const std::int64_t loans = GetParam() == testing::Backend::sqlite ? 20000 : 3000;
    testing::make_demo_db(db_->path(), loans, 1);
    const std::string& db = db_->path();
    ASSERT_EQ(run_trelm({"run", "--db", db, "--period", "2024-06"}).status, 0);
    const std::string exported = run_trelm({"export", "--db", db, "--period", "2024-06"}).out;
    trelm::testing::TempFile csv("N_PRESTAMO\nL-NEW\n", ".csv");

    bool acted = false;
    ActingObserver observer(loans - 100, [&] {
        acted = true;
        auto runs = run_trelm({"runs", "--db", db, "--json"});
        EXPECT_EQ(runs.status, 0) << runs.err;
        EXPECT_EQ(runs.out.find("\"run\": 2"), std::string::npos) << "the run that has not landed is listed";
        auto exported_now = run_trelm({"export", "--db", db, "--period", "2024-06"});
        EXPECT_EQ(exported_now.status, 0) << exported_now.err;
        EXPECT_EQ(exported_now.out, exported) << "not the lines of the run in force";
        auto explained = run_trelm({"explain", "--db", db, "--period", "2024-06", "--loan", "P-0000001"});
        EXPECT_EQ(explained.status, 0) << explained.err;
        // Writers wait for the run a while, then say why they cannot go on.
        auto second_run = std::async(std::launch::async, [&] { return run_trelm({"run", "--db", db, "--period", "2024-06"}); });
        auto import = std::async(std::launch::async, [&] { return run_trelm({"import", "--db", db, "MSP", csv.path().string()}); });
        for (const auto& writer : {second_run.get(), import.get()}) {
            EXPECT_EQ(writer.status, 1) << writer.err;
            EXPECT_NE(writer.err.find("the database is busy with another writer (a run or an import); try again when it has finished"),
                      std::string::npos)
                << writer.err;
        }
    });
    RunSummary summary = run(options(kPeriod), observer);
    EXPECT_TRUE(acted);
    EXPECT_EQ(summary.run_id, 2);
    auto connection = store::open_database(db, db::OpenMode::read_only);
    EXPECT_EQ(list_runs(*connection).size(), 2u);
    EXPECT_FALSE(read_loan(*connection, "L-NEW"));
}

TEST_P(PeriodRun, AnIndexRowThatIsNotFiniteIsBadInputNamingItWhereTheModuleReadsIt) {
    // A run checks every MNDC row before its first loan; here a row goes bad after that check,
    // so that the read of the module's statement meets it.
    testing::make_demo_db(db_->path(), 50, 1);
    auto connection = store::open_database(db_->path(), db::OpenMode::read_write);
    const RunInputs inputs = load_run_inputs(*connection, kPeriod, "");
    auto first = connection->prepare("SELECT N_PRESTAMO FROM MSP WHERE TIPO = 'UVR' ORDER BY N_PRESTAMO LIMIT 1");
    ASSERT_TRUE(first->step());
    const std::optional<LoanRow> loan = read_loan(*connection, std::get<std::string>(first->column(0)));
    ASSERT_TRUE(loan);
    const bool server = GetParam() == testing::Backend::postgres;
    connection->exec(std::string("UPDATE MNDC SET VALOR_1 = ") + (server ? "'NaN'" : "9e999") + " WHERE ORIGEN = 'UVR'");

    auto backend = store::index_backend(*connection);
    CachedIndex index(*backend); // as a run reads the index
    LoanHooks hooks;
    hooks.index = &index;
    try {
        call_for_loan(module_, loan_case(inputs, *loan), hooks);
        ADD_FAILURE() << "the call went on past a row that is not finite";
    } catch (const base::Error& error) {
        EXPECT_EQ(error.kind(), base::ErrorKind::bad_input) << error.what();
        const std::string message = error.what();
        EXPECT_NE(message.find("loan " + db::quote_value(loan->msp.N_PRESTAMO) +
                               ": VSD_Next on ACCESS:MNDC: a row of table MNDC holds a value that MNDC:RECORD cannot take"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find("MNDC row ORIGEN 'UVR', FECHA '"), std::string::npos) << message;
        EXPECT_NE(message.find(std::string(": column VALOR_1 holds ") + (server ? "NaN" : "Inf") + ", which is not a finite number"),
                  std::string::npos)
            << message;
    }
    release_host();
    index.clear();
}

TEST_P(PeriodRun, ExplainShowsTheTracedCallAndChangesNothing) {
    testing::make_demo_db(db_->path(), 60);
    const std::string before = testing::fingerprint(db_->path());
    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    // An index-linked loan: its trace shows the index rates.
    auto statement = connection->prepare("SELECT N_PRESTAMO FROM MSP WHERE TIPO = 'UVR' ORDER BY N_PRESTAMO LIMIT 1");
    ASSERT_TRUE(statement->step());
    const std::string loan = std::get<std::string>(statement->column(0));

    Explanation explanation = explain_loan(*connection, module_, kPeriod, "", loan);
    call::Case traced = explanation.loan_case;
    EXPECT_EQ(traced.settings["MSP:DEBUGTRELM"], "1");
    call::Effects expected = replay(module_, traced, testing::index_rows(*connection));
    EXPECT_EQ(call::format_effects(explanation.effects), call::format_effects(expected));
    EXPECT_GE(explanation.effects.rru.size(), 8u);
    EXPECT_EQ(explanation.effects.sql.size(), 2u);

    std::stringstream out;
    output::print_explanation(out, explanation, kPeriod, "");
    for (const std::string& line : expected.rru) EXPECT_NE(out.str().find(line), std::string::npos) << line;
    EXPECT_NE(out.str().find(expected.tab_n.at(0).Concepto), std::string::npos);
    connection.reset();
    EXPECT_EQ(testing::fingerprint(db_->path()), before);
    EXPECT_THROW(explain_loan(*store::open_database(db_->path(), db::OpenMode::read_only), module_, kPeriod, "", "P-9999999"), base::Error);
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, PeriodRun, ::testing::ValuesIn(testing::test_backends()), backend_test_name);
#ifdef TRELM_HAVE_POSTGRES
INSTANTIATE_TEST_SUITE_P(Server, PeriodRunOnServer, ::testing::Values(testing::Backend::postgres), backend_test_name);
#else
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PeriodRunOnServer);
#endif

} // namespace
} // namespace trelm::payroll
