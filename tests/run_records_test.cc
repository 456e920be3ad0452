// Runs as records with a life, through the built tool on every back end: a dry run computes
// the period and writes nothing; every summary shows the lines in force beside the run; a run
// that would supersede the lines in force with far fewer entries needs --force; the named run
// codes compose GLO_STRING as the raw codes do; a past run's summary comes back whole; a void
// puts the earlier run's lines back in force and VLR_K back on the loan rows; prune removes
// only the lines of old superseded runs.
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/connection.h"
#include "testing/csv_rows.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"
#include "store/open_database.h"

namespace trelm {
namespace {

using testing::run_trelm;
using testing::TempDb;
using nlohmann::json;

class RunRecords : public ::testing::TestWithParam<testing::Backend> {
  protected:
    void SetUp() override {
        if (!testing::require_backend(GetParam())) return;
        db_ = std::make_unique<TempDb>("run_records", GetParam());
        testing::make_demo_db(db_->path(), 80);
    }
    const std::string& db() const { return db_->path(); }

    // trelm run of 2024-06 with extra arguments, --json; answers the summary (REQUIRES status 0).
    json run(std::vector<std::string> extra = {}, const std::string& period = "2024-06") {
        std::vector<std::string> args = {"run", "--db", db(), "--period", period, "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto result = run_trelm(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return result.status == 0 ? json::parse(result.out) : json();
    }
    std::string exported(const std::string& how) {
        auto result = run_trelm({"export", "--db", db(), how == "period" ? "--period" : "--run", how == "period" ? "2024-06" : how});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }
    std::map<std::string, double> vlr_k() {
        auto connection = store::open_database(db(), db::OpenMode::read_only);
        auto statement = connection->prepare("SELECT N_PRESTAMO, VLR_K FROM MSP ORDER BY N_PRESTAMO");
        std::map<std::string, double> out;
        while (statement->step()) out[std::get<std::string>(statement->column(0))] = std::get<double>(statement->column(1));
        return out;
    }

    std::unique_ptr<TempDb> db_;
};

TEST_P(RunRecords, ADryRunWritesNothingAndEverySummaryShowsTheLinesInForce) {
    const std::string empty = testing::fingerprint(db());
    const json dry = run({"--dry-run"});
    EXPECT_EQ(testing::fingerprint(db()), empty);
    EXPECT_EQ(dry["dry_run"], true);
    EXPECT_EQ(dry["run"], nullptr);
    EXPECT_EQ(dry["in_force"]["before"]["run"], nullptr); // nothing in force yet
    auto listed = run_trelm({"runs", "--db", db(), "--json"});
    EXPECT_EQ(json::parse(listed.out).size(), 0u) << listed.out;

    const json first = run();
    EXPECT_EQ(first["concepts"], dry["concepts"]); // the dry run computed exactly what the run posts
    EXPECT_EQ(first["entries"], dry["entries"]);
    auto text = run_trelm({"run", "--db", db(), "--period", "2024-06", "--dry-run"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Dry run of period 2024-06"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Lines in force before this run: 2024-06 in force (run 1)"), std::string::npos) << text.out;

    // A changed rate: the next run's summary shows the lines in force (run 1) and the difference.
    testing::exec_sql(db(), "UPDATE CMP SET Tasa_i = Tasa_i * 2 WHERE TIPO = 'LIBRANZA'");
    const json second = run();
    EXPECT_EQ(second["in_force"]["before"]["run"], first["run"]);
    bool moved = false;
    for (const json& c : second["in_force"]["concepts"]) {
        json mine;
        for (const json& own : first["concepts"])
            if (own["Concepto"] == c["Concepto"]) mine = own;
        EXPECT_EQ(c["before"], mine["total"]) << c;
        EXPECT_EQ(c["difference"].get<double>(), c["after"].get<double>() - c["before"].get<double>()) << c;
        moved = moved || c["difference"].get<double>() != 0.0;
    }
    EXPECT_TRUE(moved);
}

TEST_P(RunRecords, ARunThatPostsFarFewerEntriesThanTheLinesInForceNeedsForce) {
    run();
    // Process type P with no caller-supplied counts: every loan ends without lines.
    testing::exec_sql(db(), "UPDATE MSP SET GLO_NUMERO = 0, GLO_VALORES = 0");
    const std::string before = testing::fingerprint(db());
    auto refused = run_trelm({"run", "--db", db(), "--period", "2024-06", "--process-type", "P"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("this run posts 0 entries; the lines in force for 2024-06 (run 1) have"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("standard input is not a terminal"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("give --force"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(testing::fingerprint(db()), before);
    const json forced = run({"--process-type", "P", "--force"});
    EXPECT_EQ(forced["entries"], 0);
    EXPECT_EQ(forced["run"], 2);
}

TEST_P(RunRecords, NamedRunCodesComposeGloStringAsTheRawCodesDo) {
    struct Case {
        std::vector<std::string> named;
        std::string raw;
    };
    const Case cases[] = {
        {{"--rate-source", "F"}, " F"},
        {{"--process-type", "P"}, "P"},
        {{"--process-type", "p", "--rate-source", "f"}, "pf"},
    };
    for (const Case& c : cases) {
        const json named = run(c.named);
        EXPECT_EQ(named["codes"], c.raw);
        const json raw = run({"--codes", c.raw, "--force"});
        EXPECT_EQ(named["concepts"], raw["concepts"]) << c.raw;
    }
    auto shown = run_trelm({"run", "--db", db(), "--period", "2024-06", "--dry-run", "--rate-source", "F"});
    EXPECT_NE(shown.out.find("Run codes \" F\": process type \" \" (computed from each loan), rate source \"F\""), std::string::npos) << shown.out;
    auto f_alone = run_trelm({"run", "--db", db(), "--period", "2024-06", "--dry-run", "--codes", "F"});
    EXPECT_NE(f_alone.out.find("process type \"F\" (computed from each loan), rate source \" \""), std::string::npos) << f_alone.out;

    // explain reads the named codes as the run does.
    auto explained_named = run_trelm({"explain", "--db", db(), "--period", "2024-06", "--loan", "P-0000003", "--rate-source", "F", "--json"});
    auto explained_raw = run_trelm({"explain", "--db", db(), "--period", "2024-06", "--loan", "P-0000003", "--codes", " F", "--json"});
    ASSERT_EQ(explained_named.status, 0) << explained_named.err;
    EXPECT_EQ(explained_named.out, explained_raw.out);
    EXPECT_EQ(run_trelm({"explain", "--db", db(), "--period", "2024-06", "--loan", "P-0000003", "--process-type", "PP"}).status, 2);

    const std::string before = testing::fingerprint(db());
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--process-type", "XYZ"}, {"--rate-source", " "}, {"--codes", "PPPPPPPPPPPPPPPPPPPPP"}, {"--codes", "P", "--process-type", "P"}}) {
        std::vector<std::string> args = {"run", "--db", db(), "--period", "2024-06"};
        args.insert(args.end(), bad.begin(), bad.end());
        auto result = run_trelm(args);
        EXPECT_EQ(result.status, 2) << bad[0] << " " << bad[1] << ": " << result.err;
    }
    EXPECT_EQ(testing::fingerprint(db()), before);
}

TEST_P(RunRecords, RunsShowGivesBackTheWholeStoredSummary) {
    // More loans without lines than the summary's examples.
    testing::exec_sql(db(), "UPDATE MSP SET TIPO = 'CERO' WHERE N_PRESTAMO <= 'P-0000030'");
    const json ran = run();
    auto shown = run_trelm({"runs", "show", "1", "--db", db(), "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const json stored = json::parse(shown.out);
    for (const char* key : {"run", "period", "codes", "loans", "entries", "concepts", "no_line", "loans_without_lines", "prompt_count"})
        EXPECT_EQ(stored[key], ran[key]) << key;
    std::size_t listed = 0;
    for (const json& group : stored["no_line"]) listed += group["loan_numbers"].size();
    EXPECT_EQ(listed, stored["loans_without_lines"].get<std::size_t>());
    EXPECT_GT(listed, 20u);
    auto text = run_trelm({"runs", "show", "1", "--db", db()});
    EXPECT_NE(text.out.find("P-0000030"), std::string::npos) << text.out; // every loan, not ten
    EXPECT_EQ(run_trelm({"runs", "show", "99", "--db", db()}).status, 2);
}

TEST_P(RunRecords, AVoidPutsTheEarlierRunBackInForceAndVlrKBackOnTheRows) {
    const std::map<std::string, double> original = vlr_k();
    run();
    const std::map<std::string, double> after_first = vlr_k();
    const std::string first_lines = exported("period");
    ASSERT_NE(after_first, original);
    testing::exec_sql(db(), "UPDATE BALANCES SET BALANCE = BALANCE * 3 WHERE KIND = 'outstanding'");
    run();
    ASSERT_NE(vlr_k(), after_first);

    auto voided = run_trelm({"runs", "void", "2", "--db", db(), "--reason", "balances tripled by mistake"});
    ASSERT_EQ(voided.status, 0) << voided.err;
    EXPECT_NE(voided.out.find("now those of run 1"), std::string::npos) << voided.out;
    EXPECT_EQ(vlr_k(), after_first);
    EXPECT_EQ(exported("period"), first_lines);
    auto shown = json::parse(run_trelm({"runs", "show", "2", "--db", db(), "--json"}).out);
    EXPECT_EQ(shown["status"], "void");
    EXPECT_EQ(shown["void"]["reason"], "balances tripled by mistake");
    EXPECT_FALSE(shown["void"]["by"].get<std::string>().empty());
    EXPECT_EQ(shown["void"]["voided"].get<std::string>().size(), 20u);

    const std::string before = testing::fingerprint(db());
    EXPECT_EQ(run_trelm({"runs", "void", "2", "--db", db(), "--reason", "again"}).status, 2);
    EXPECT_EQ(run_trelm({"runs", "void", "9", "--db", db(), "--reason", "none"}).status, 2);
    EXPECT_EQ(run_trelm({"runs", "void", "1", "--db", db(), "--reason", " "}).status, 2);
    EXPECT_EQ(testing::fingerprint(db()), before);

    // Voiding the first run leaves no lines in force and the rows as before any run.
    ASSERT_EQ(run_trelm({"runs", "void", "1", "--db", db(), "--reason", "start over"}).status, 0);
    EXPECT_EQ(vlr_k(), original);
    EXPECT_EQ(run_trelm({"export", "--db", db(), "--period", "2024-06"}).status, 2);
}

TEST_P(RunRecords, AVoidPutsBackWhatTheRunFoundWhateverRunsOfOtherPeriodsCameBefore) {
    // 2024-06, again, then 2024-05 (still in force), then 2024-06 again; void 2, then 4.
    run();
    run();
    run({}, "2024-05");
    const std::map<std::string, double> after_may = vlr_k();
    run();
    ASSERT_NE(vlr_k(), after_may);
    for (const char* id : {"2", "4"}) {
        auto voided = run_trelm({"runs", "void", id, "--db", db(), "--reason", "redo"});
        ASSERT_EQ(voided.status, 0) << id << ": " << voided.err;
    }
    EXPECT_EQ(vlr_k(), after_may); // what run 4 found: run 3's values, not those before run 1
}

TEST_P(RunRecords, AVoidPutsBackWhatTheRunFoundWhateverVoidsOfItsPeriodCameBefore) {
    // Bad balances, a run and its void; the balances fixed, 2024-05, 2024-06 again and its void.
    run();
    testing::exec_sql(db(), "UPDATE BALANCES SET BALANCE = BALANCE * 7 WHERE KIND = 'outstanding'");
    run();
    ASSERT_EQ(run_trelm({"runs", "void", "2", "--db", db(), "--reason", "balances"}).status, 0);
    testing::exec_sql(db(), "UPDATE BALANCES SET BALANCE = BALANCE / 7 WHERE KIND = 'outstanding'");
    run({}, "2024-05");
    const std::map<std::string, double> after_may = vlr_k();
    run();
    auto voided = run_trelm({"runs", "void", "4", "--db", db(), "--reason", "redo"});
    ASSERT_EQ(voided.status, 0) << voided.err;
    EXPECT_EQ(vlr_k(), after_may); // not what run 2 (void) found
}

TEST_P(RunRecords, AVoidOfLoanRowsRewrittenSinceIsRefusedUnlessForced) {
    struct Case {
        const char* since;            // what rewrites the loan rows after run 1
        std::vector<std::string> run; // a later run's period, or nothing
        std::string import;           // an MSP upsert, or ""
        std::string named;            // what the refusal names
    };
    const Case cases[] = {
        {"a run of another period", {"2024-05"}, "", "run 2 (2024-05): "},
        {"a later run of its period: run 1 superseded", {"2024-06"}, "", "run 2 (2024-06): "},
        {"an import", {}, "N_PRESTAMO,VLR_K\nP-0000003,1234.5\n", "an import or a writer outside trelm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.since);
        db_ = std::make_unique<TempDb>("void_rewritten", GetParam());
        testing::make_demo_db(db(), 80);
        const std::map<std::string, double> original = vlr_k();
        run();
        const std::map<std::string, double> after_first = vlr_k();
        for (const std::string& period : c.run) run({}, period);
        if (!c.import.empty()) {
            testing::TempFile file(c.import, ".csv");
            ASSERT_EQ(run_trelm({"import", "--db", db(), "MSP", file.path().string(), "--upsert"}).status, 0);
        }
        const std::map<std::string, double> rewritten = vlr_k();
        const std::string before = testing::fingerprint(db());
        auto refused = run_trelm({"runs", "void", "1", "--db", db(), "--reason", "x"});
        EXPECT_EQ(refused.status, 2) << refused.out;
        EXPECT_NE(refused.err.find("run 1 changed VLR_K on "), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.named), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("P-0000003"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
        EXPECT_EQ(testing::fingerprint(db()), before);

        auto forced = run_trelm({"runs", "void", "1", "--db", db(), "--reason", "x", "--force"});
        ASSERT_EQ(forced.status, 0) << forced.err;
        EXPECT_NE(forced.out.find("--force: the values put back overwrite rows rewritten since: " + c.named), std::string::npos) << forced.out;
        // Exactly the rows run 1 changed get what it found; the others keep what they hold.
        const std::map<std::string, double> now = vlr_k();
        ASSERT_NE(after_first.at("P-0000003"), original.at("P-0000003"));
        for (const auto& [loan, value] : now)
            EXPECT_EQ(value, after_first.at(loan) != original.at(loan) ? original.at(loan) : rewritten.at(loan)) << loan;
    }
    // A run that changed no VLR_K is voided whatever landed after it: a rerun of the period
    // (the demo's balances give every loan the same VLR_K again), then a later run.
    db_ = std::make_unique<TempDb>("void_nothing_to_put_back", GetParam());
    testing::make_demo_db(db(), 80);
    run();
    run();
    run({}, "2024-05");
    auto superseded = run_trelm({"runs", "void", "2", "--db", db(), "--reason", "nothing to put back"});
    EXPECT_EQ(superseded.status, 0) << superseded.err;
    EXPECT_NE(superseded.out.find("VLR_K put back on 0 loan rows"), std::string::npos) << superseded.out;
}

TEST_P(RunRecords, PruneRemovesOnlyTheLinesOfOldSupersededRuns) {
    for (int i = 0; i < 3; ++i) run();
    const std::string in_force = exported("period");
    auto pruned = run_trelm({"runs", "prune", "--keep", "2", "--db", db()});
    ASSERT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_NE(pruned.out.find("Pruned 1 run ("), std::string::npos) << pruned.out;
    EXPECT_EQ(exported("period"), in_force);
    EXPECT_NE(exported("2"), "");
    auto gone = run_trelm({"export", "--db", db(), "--run", "1"});
    EXPECT_EQ(gone.out.find("P-0000001"), std::string::npos) << gone.out;
    auto list = json::parse(run_trelm({"runs", "--db", db(), "--json"}).out);
    EXPECT_EQ(list[0]["status"], "pruned");
    EXPECT_EQ(list[2]["in_force"], true);
    // Run 3 void would bring back run 2; run 2 void then needs run 1, whose lines are gone.
    ASSERT_EQ(run_trelm({"runs", "void", "3", "--db", db(), "--reason", "x"}).status, 0);
    auto refused = run_trelm({"runs", "void", "2", "--db", db(), "--reason", "y"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("its lines were pruned"), std::string::npos) << refused.err;
    EXPECT_EQ(run_trelm({"runs", "prune", "--keep", "0", "--db", db()}).status, 2);

    // Every reader of run 1's lines says they are gone, rather than reading them as empty; and
    // voiding the pruned run keeps both facts.
    const std::vector<std::vector<std::string>> readers = {
        {"export", "--db", db(), "--run", "1"},
        {"export", "--db", db(), "--run", "1", "--format", "json"},
        {"export", "--db", db(), "--run", "1", "--by", "concept"},
        {"compare", "--db", db(), "1", "2"},
        {"compare", "--db", db(), "2024-06", "1"},
        {"report", "--db", db(), "--period", "2024-06", "--run", "2", "--against", "1", "--output", "-"},
        {"report", "--db", db(), "--period", "2024-06", "--run", "1", "--output", "-"},
    };
    for (const char* stage : {"pruned", "pruned and void"}) {
        for (const std::vector<std::string>& args : readers) {
            auto result = run_trelm(args);
            EXPECT_EQ(result.status, 2) << stage << ", " << args[0] << " " << args.back() << ": " << result.out;
            EXPECT_NE(result.err.find("run 1 was pruned: its lines are no longer kept"), std::string::npos) << stage << ": " << result.err;
            EXPECT_EQ(result.out, "") << stage << ", " << args[0];
        }
        if (std::string(stage) != "pruned") break;
        auto voided = run_trelm({"runs", "void", "1", "--db", db(), "--reason", "pruned, then found wrong"});
        ASSERT_EQ(voided.status, 0) << voided.err;
        EXPECT_NE(voided.out.find("pruned before: no loan row was changed"), std::string::npos) << voided.out;
    }
    auto after = json::parse(run_trelm({"runs", "--db", db(), "--json"}).out);
    EXPECT_EQ(after[0]["status"], "void");
    EXPECT_EQ(after[0]["lines_pruned"], true);
    EXPECT_NE(run_trelm({"runs", "--db", db()}).out.find("void (pruned before)"), std::string::npos);
    auto shown = json::parse(run_trelm({"runs", "show", "1", "--db", db(), "--json"}).out);
    EXPECT_EQ(shown["void"]["pruned_before"], true);
    EXPECT_NE(run_trelm({"runs", "show", "1", "--db", db()}).out.find("pruned before it was voided"), std::string::npos);
}

// A run's lines take the keys after every range recorded, even where the highest range's
// lines are gone (as a prune of that run leaves it) and the table's highest key is lower: its
// lines are exactly the keys of its range, one after another, in the order written.
TEST_P(RunRecords, ARunNumbersItsLinesOnFromTheHighestRangeEvenWhenItsLinesAreGone) {
    run();
    run();
    testing::exec_sql(db(), "DELETE FROM TAB_N WHERE RUN_ID = 2");
    const json third = run();
    auto connection = store::open_database(db(), db::OpenMode::read_only);
    auto ranges = connection->prepare("SELECT FIRST_LINE, LAST_LINE, ENTRIES FROM RUNS WHERE RUN_ID IN (2, 3) ORDER BY RUN_ID");
    ASSERT_TRUE(ranges->step());
    const std::int64_t second_last = std::get<std::int64_t>(ranges->column(1));
    ASSERT_TRUE(ranges->step());
    const std::int64_t first = std::get<std::int64_t>(ranges->column(0));
    const std::int64_t last = std::get<std::int64_t>(ranges->column(1));
    EXPECT_EQ(first, second_last + 1);
    EXPECT_EQ(last - first + 1, std::get<std::int64_t>(ranges->column(2)));
    EXPECT_GT(third["entries"].get<std::int64_t>(), 1);
    auto lines = connection->prepare("SELECT LINE_ID, RUN_ID FROM TAB_N WHERE LINE_ID > ? ORDER BY LINE_ID");
    lines->bind(1, second_last);
    std::int64_t expected = first;
    while (lines->step()) {
        EXPECT_EQ(std::get<std::int64_t>(lines->column(0)), expected++);
        EXPECT_EQ(std::get<std::int64_t>(lines->column(1)), 3);
    }
    EXPECT_EQ(expected, last + 1);
}

// A run's lines come out of an export each once, in key order, however many reads of a part
// of the run's range they are read in (a server's reads take a few thousand keys at a time).
TEST_P(RunRecords, AnExportGivesEveryLineOnceInKeyOrder) {
    TempDb big("run_records_big", GetParam());
    testing::make_demo_db(big.path(), 2500);
    ASSERT_EQ(run_trelm({"run", "--db", big.path(), "--period", "2024-06", "--quiet"}).status, 0);
    auto connection = store::open_database(big.path(), db::OpenMode::read_only);
    auto stored = connection->prepare("SELECT N_PRESTAMO, LINE_NO FROM TAB_N ORDER BY LINE_ID");
    std::vector<std::pair<std::string, std::string>> expected;
    while (stored->step())
        expected.emplace_back(std::get<std::string>(stored->column(0)), std::to_string(std::get<std::int64_t>(stored->column(1))));
    ASSERT_GT(expected.size(), 2u * 4096u); // three reads on a server
    const testing::RunResult csv = run_trelm({"export", "--db", big.path(), "--run", "1", "--format", "csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::vector<std::pair<std::string, std::string>> exported;
    for (const auto& row : testing::csv_rows(csv.out)) exported.emplace_back(row.at("N_PRESTAMO"), row.at("LINE_NO"));
    EXPECT_EQ(exported, expected);
}

TEST_P(RunRecords, AStoredRunKeepsItsDurationAndAPeriodWhoseRunsAreAllVoidSaysSo) {
    run();
    // The run's record keeps when it started and finished, to the second: its summary's
    // duration is theirs, never 0 for a run that took seconds.
    testing::exec_sql(db(), "UPDATE RUNS SET STARTED = '2024-07-01T10:00:00Z', FINISHED = '2024-07-01T10:00:15Z' WHERE RUN_ID = 1");
    auto shown = run_trelm({"runs", "show", "1", "--db", db(), "--format", "json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(json::parse(shown.out)["seconds"], 15.0) << shown.out;
    run();
    for (const char* id : {"2", "1"}) ASSERT_EQ(run_trelm({"runs", "void", id, "--db", db(), "--reason", "redo"}).status, 0) << id;
    auto report = run_trelm({"report", "--db", db(), "--period", "2024-06", "--output", "-"});
    EXPECT_EQ(report.status, 2) << report.err;
    EXPECT_NE(report.err.find("period 2024-06 has no run in force: its runs (1, 2) are all void"), std::string::npos) << report.err;
}

// A run's status is one of those trelm writes: a RUNS row changed by hand to hold another is
// refused by every command that reads it, naming the row, and the refusal changes nothing.
TEST_P(RunRecords, AStatusTrelmNeverWritesIsRefusedNamingTheRow) {
    run();
    testing::exec_sql(db(), "UPDATE RUNS SET STATUS = 'done' WHERE RUN_ID = 1");
    const std::string before = testing::fingerprint(db());
    const std::vector<std::vector<std::string>> commands = {
        {"runs", "--db", db()}, {"runs", "show", "1", "--db", db()}, {"runs", "void", "1", "--db", db(), "--reason", "redo"}};
    for (const std::vector<std::string>& command : commands) {
        auto result = run_trelm(command);
        EXPECT_EQ(result.status, 2) << command[1] << ": " << result.err;
        EXPECT_NE(result.err.find("table RUNS, row RUN_ID 1, column STATUS: \"done\" is not a run status"), std::string::npos)
            << command[1] << ": " << result.err;
        EXPECT_EQ(testing::fingerprint(db()), before) << command[1];
    }
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, RunRecords, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm
