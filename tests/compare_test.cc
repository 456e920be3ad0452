// The comparison of two sets of posted lines, on every back end: per-concept totals are the
// sums of each side's stored lines, exactly; the loans listed are exactly those whose lines
// differ, largest change first, cut by the threshold and the cap; a side may be a run, the
// lines in force for a period, or a period never run.
#include "payroll/compare.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "base/error.h"
#include "output/compare_format.h"
#include "payroll/period_run.h"
#include "record/run_store.h"
#include "store/open_database.h"
#include "testing/run_test_support.h"

namespace trelm::payroll {
namespace {

using testing::TempDb;

const Period kPeriod{2024, 6};

// Each loan's lines as (concept, value) pairs, straight from the store.
std::map<std::string, std::vector<std::pair<std::string, double>>> lines_of(db::Connection& connection, std::int64_t run) {
    std::map<std::string, std::vector<std::pair<std::string, double>>> out;
    for_each_line(connection, run, [&](const PostedLine& line) { out[line.loan].emplace_back(line.concepto, line.valor); });
    return out;
}

class Compare : public ::testing::TestWithParam<testing::Backend> {
  protected:
    Compare() : module_(testing::module_path()) {}
    void SetUp() override {
        if (!testing::require_backend(GetParam())) return;
        db_ = std::make_unique<TempDb>("compare", GetParam());
        testing::make_demo_db(db_->path(), 120);
    }
    RunSummary run() {
        auto connection = store::open_database(db_->path(), db::OpenMode::read_write);
        RunOptions options;
        options.period = kPeriod;
        testing::QuietObserver observer;
        return run_period(*connection, module_, options, observer);
    }
    // P-0000002 leaves the loan table, and P-9000000 (a copy of P-0000001) comes after every other.
    void one_loan_leaves_and_one_comes() {
        testing::exec_sql(db_->path(), "DELETE FROM MSP WHERE N_PRESTAMO = 'P-0000002'");
        testing::exec_sql(
            db_->path(),
            "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, TIPO, MONTO_T, CANT_1, DIVISOR, FECHA_K, FECHA_I) "
            "SELECT 'P-9000000', 'E-NEW', TIPO, MONTO_T, CANT_1, DIVISOR, FECHA_K, FECHA_I FROM MSP WHERE N_PRESTAMO = 'P-0000001'");
        testing::exec_sql(db_->path(), "INSERT INTO BALANCES (N_PRESTAMO, KIND, BALANCE) SELECT 'P-9000000', KIND, BALANCE FROM BALANCES "
                                       "WHERE N_PRESTAMO = 'P-0000001'");
    }
    std::unique_ptr<TempDb> db_;
    call::Module module_;
};

TEST_P(Compare, TotalsAndLoansAreExactlyThoseOfTheStoredLines) {
    const RunSummary first = run();
    // One loan type's rate goes up, one loan leaves, one new loan comes: every kind of change.
    testing::exec_sql(db_->path(), "UPDATE CMP SET Tasa_i = Tasa_i * 1.25 WHERE TIPO = 'LIBRANZA'");
    one_loan_leaves_and_one_comes();
    const RunSummary second = run();

    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    const Comparison c = compare_sides(*connection, run_side(*connection, first.run_id), in_force_side(*connection, kPeriod));
    EXPECT_EQ(c.after.run, second.run_id);

    // Per concept: the same sums as each run's own summary, to the bit.
    ASSERT_FALSE(c.concepts.empty());
    for (const ConceptComparison& cc : c.concepts) {
        SCOPED_TRACE(cc.code);
        auto before = first.concepts.find(cc.code), after = second.concepts.find(cc.code);
        EXPECT_EQ(cc.before.entries, before == first.concepts.end() ? 0 : before->second.entries);
        EXPECT_TRUE(cc.before.total == (before == first.concepts.end() ? base::ExactSum() : before->second.total));
        EXPECT_EQ(cc.after.entries, after == second.concepts.end() ? 0 : after->second.entries);
        EXPECT_TRUE(cc.after.total == (after == second.concepts.end() ? base::ExactSum() : after->second.total));
    }
    EXPECT_EQ(c.before_total().entries, first.entries);
    EXPECT_EQ(c.after_total().entries, second.entries);

    // Per loan: exactly the loans whose lines differ, each with its change.
    auto a = lines_of(*connection, first.run_id), b = lines_of(*connection, second.run_id);
    std::map<std::string, LoanChange> expected;
    for (const auto& [loan, lines] : a)
        if (!b.count(loan))
            expected[loan] = LoanChange::disappeared;
        else if (b[loan] != lines)
            expected[loan] = LoanChange::changed;
    for (const auto& [loan, lines] : b)
        if (!a.count(loan)) expected[loan] = LoanChange::appeared;
    std::map<std::string, LoanChange> listed;
    for (const LoanComparison& loan : c.loans) listed[loan.loan] = loan.change;
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(expected.at("P-0000002"), LoanChange::disappeared);
    EXPECT_EQ(expected.at("P-9000000"), LoanChange::appeared);
    EXPECT_GT(c.loans_changed, 0);
    EXPECT_EQ(c.loans_appeared, 1);
    EXPECT_EQ(c.loans_disappeared, 1);
    for (std::size_t i = 1; i < c.loans.size(); ++i) EXPECT_GE(c.loans[i - 1].size, c.loans[i].size) << i;
    for (const LoanComparison& loan : c.loans) {
        base::ExactSum total;
        if (auto found = b.find(loan.loan); found != b.end())
            for (const auto& [code, value] : found->second) total.add(value);
        EXPECT_TRUE(loan.after_total.sum() == total) << loan.loan;
    }

    // The threshold and the cap list fewer, and count the rest.
    const double threshold = c.loans.at(c.loans.size() / 2).size;
    CompareOptions cut;
    cut.threshold = threshold;
    const Comparison above = compare_sides(*connection, c.before, c.after, cut);
    for (const LoanComparison& loan : above.loans) EXPECT_GE(loan.size, threshold);
    EXPECT_LT(above.loans.size(), c.loans.size());
    EXPECT_EQ(static_cast<std::int64_t>(above.loans.size()) + above.loans_not_listed, c.loans_differing());
    // A cap lists the first loans of the whole list (a loan that cannot be listed is counted
    // without its sums): caps below and above the loans met before the first cut, and against a
    // side without lines, where every loan appears.
    const Comparison fresh = compare_sides(*connection, in_force_side(*connection, Period{2024, 5}), c.after);
    for (const Comparison* whole : {&c, &fresh})
        for (const std::size_t cap : {std::size_t{1}, std::size_t{3}, std::size_t{10}}) {
            SCOPED_TRACE("cap " + std::to_string(cap) + " against " + whole->before.label);
            CompareOptions capped;
            capped.max_loans = cap;
            const Comparison top = compare_sides(*connection, whole->before, whole->after, capped);
            ASSERT_EQ(top.loans.size(), cap);
            for (std::size_t i = 0; i < cap; ++i) {
                EXPECT_EQ(top.loans[i].loan, whole->loans[i].loan);
                EXPECT_TRUE(top.loans[i].after_total.sum() == whole->loans[i].after_total.sum());
                EXPECT_EQ(top.loans[i].before.size(), whole->loans[i].before.size());
            }
            EXPECT_EQ(top.loans_not_listed, whole->loans_differing() - static_cast<std::int64_t>(cap)); // each loan left out counted once
            EXPECT_EQ(top.loans_differing(), whole->loans_differing());
        }

    // A run against itself differs nowhere; a period never run is a side without lines.
    const Comparison same = compare_sides(*connection, c.after, c.after);
    EXPECT_EQ(same.loans_differing(), 0);
    EXPECT_TRUE(same.before_total().total == same.after_total().total);
    EXPECT_EQ(fresh.before.run, 0);
    EXPECT_EQ(fresh.loans_appeared, static_cast<std::int64_t>(b.size()));
    try {
        run_side(*connection, 99);
        ADD_FAILURE() << "the side of a run that does not exist";
    } catch (const base::Error& e) {
        EXPECT_EQ(e.kind(), base::ErrorKind::bad_input) << e.what();
    }
}

TEST_P(Compare, FormsShowEveryConceptAndNoExponent) {
    run();
    testing::exec_sql(db_->path(), "UPDATE CMP SET Tasa_i = Tasa_i * 2 WHERE TIPO = 'LIBRANZA'");
    run();
    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    const Comparison c = compare_sides(*connection, run_side(*connection, 1), run_side(*connection, 2));
    std::ostringstream table, csv;
    output::print_comparison(table, c, 2);
    output::write_comparison_csv(csv, c);
    const std::string json = output::comparison_json(c).dump();
    for (const ConceptComparison& cc : c.concepts) {
        EXPECT_NE(table.str().find("  " + cc.code + " "), std::string::npos) << cc.code;
        EXPECT_NE(csv.str().find("concept,,,," + cc.code + ","), std::string::npos) << cc.code;
    }
    EXPECT_NE(table.str().find(c.loans.front().loan), std::string::npos);
    EXPECT_EQ(csv.str().find("e+"), std::string::npos) << csv.str();
    EXPECT_EQ(table.str().find("e+"), std::string::npos);
    EXPECT_NE(json.find("\"loans_changed\":" + std::to_string(c.loans_changed)), std::string::npos);
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

// A loan's lines are found by its key in the run's record: the same lines as a read of the
// whole run gives, for the first and the last loan of either run, a loan of one run alone, and
// none for a loan the run did not post (before, between and after those it did).
TEST_P(Compare, ALoansLinesAreThoseOfTheWholeRunFoundByKey) {
    const RunSummary first = run();
    one_loan_leaves_and_one_comes();
    const RunSummary second = run();

    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    for (const std::int64_t id : {first.run_id, second.run_id}) {
        SCOPED_TRACE("run " + std::to_string(id));
        std::map<std::string, std::vector<PostedLine>> whole;
        for_each_line(*connection, id, [&](const PostedLine& line) { whole[line.loan].push_back(line); });
        ASSERT_GT(whole.size(), 2u);
        std::vector<std::string> loans{"", "P-0000000", "P-0000002", "P-00000015", "P-8999999", "P-9000000", "P-9999999", "\xC3\xA9"};
        for (const auto& [loan, lines] : whole) loans.push_back(loan);
        LoanLinesReader reader(*connection, id);
        for (const std::string& loan : loans) {
            SCOPED_TRACE("loan " + loan);
            const auto found = whole.find(loan);
            const std::vector<PostedLine> expected = found == whole.end() ? std::vector<PostedLine>{} : found->second;
            // Alone, and by one reader asked for every loan of the list in turn.
            for (const std::vector<PostedLine>& lines : {loan_lines(*connection, id, loan), reader.lines(loan)}) {
                ASSERT_EQ(lines.size(), expected.size());
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    EXPECT_EQ(lines[i].loan, loan);
                    EXPECT_EQ(lines[i].run, id);
                    EXPECT_EQ(lines[i].line_no, expected[i].line_no);
                    EXPECT_EQ(lines[i].concepto, expected[i].concepto);
                    EXPECT_EQ(lines[i].valor, expected[i].valor);
                }
            }
        }
    }
}

// Per concept, a side's totals are those its run's record holds (RUN_CONCEPTS, read without
// its lines) as long as the record says they are exact: a run that keeps exact totals gives a
// remainder for at least one concept. A run whose totals all lack one (as every run stored
// before trelm kept them) cannot tell: its side adds up its lines, exactly.
TEST_P(Compare, ASidesTotalsAreItsRecordsUnlessTheRecordCannotTellThemExact) {
    const RunSummary summary = run();
    auto totals_of = [&](const Comparison& c) {
        std::map<std::string, std::pair<std::int64_t, double>> out;
        for (const ConceptComparison& cc : c.concepts) out[cc.code] = {cc.after.entries, cc.after.total.value()};
        return out;
    };
    std::map<std::string, std::pair<std::int64_t, double>> lines;
    {
        auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
        for (const auto& [code, totals] : summary.concepts) lines[code] = {totals.entries, totals.total.value()};
        ASSERT_EQ(totals_of(compare_sides(*connection, CompareSide{}, run_side(*connection, summary.run_id))), lines);
    }
    // One concept's stored total moved and without a remainder (as an exact double's is), the
    // others' remainders kept: the record's figure shows, in the comparison as in the run's own
    // totals (runs show, export --by concept).
    testing::exec_sql(db_->path(), "UPDATE RUN_CONCEPTS SET TOTAL = TOTAL + 0.25, TOTAL_REMAINDER = '' WHERE Concepto = 'K01'");
    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    auto kept = connection->prepare("SELECT COUNT(*) FROM RUN_CONCEPTS WHERE TOTAL_REMAINDER <> ''");
    ASSERT_TRUE(kept->step());
    ASSERT_GT(std::get<std::int64_t>(kept->column(0)), 0);
    kept.reset();
    const std::optional<std::map<std::string, ConceptTotals>> recorded = recorded_concept_totals(*connection, summary.run_id);
    ASSERT_TRUE(recorded.has_value());
    std::map<std::string, std::pair<std::int64_t, double>> stored;
    for (const auto& [code, totals] : *recorded) stored[code] = {totals.entries, totals.total.value()};
    EXPECT_NE(stored, lines);
    EXPECT_EQ(totals_of(compare_sides(*connection, CompareSide{}, run_side(*connection, summary.run_id))), stored);
    TotalsRead read = TotalsRead::as_added;
    std::map<std::string, std::pair<std::int64_t, double>> own;
    for (const auto& [code, totals] : run_concept_totals(*connection, summary.run_id, &read))
        own[code] = {totals.entries, totals.total.value()};
    EXPECT_EQ(own, stored);
    EXPECT_EQ(read, TotalsRead::exact);
    // Every remainder gone: the lines' exact sums again.
    testing::exec_sql(db_->path(), "UPDATE RUN_CONCEPTS SET TOTAL_REMAINDER = ''");
    EXPECT_FALSE(recorded_concept_totals(*connection, summary.run_id).has_value());
    EXPECT_EQ(totals_of(compare_sides(*connection, CompareSide{}, run_side(*connection, summary.run_id))), lines);
}

// The comparison reads each run's lines in the order the run wrote them, loan-number order; a
// run whose lines are not in that order is bad input, not a comparison of the wrong loans.
TEST_P(Compare, ARunsLinesOutOfLoanOrderAreBadInput) {
    const RunSummary summary = run();
    testing::exec_sql(db_->path(), "UPDATE TAB_N SET N_PRESTAMO = 'P-0000000' WHERE LINE_ID = (SELECT MAX(LINE_ID) FROM TAB_N)");
    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    const CompareSide side = run_side(*connection, summary.run_id);
    for (const CompareSide& before : {CompareSide{}, side}) {
        try {
            compare_sides(*connection, before, side);
            ADD_FAILURE() << "compared against run " << before.run;
        } catch (const base::Error& e) {
            EXPECT_EQ(e.kind(), base::ErrorKind::bad_input);
            EXPECT_NE(std::string(e.what()).find("the lines of run 1 are not in loan-number order (loan \"P-0000000\" follows loan"),
                      std::string::npos)
                << e.what();
        }
    }
}

// A comparison reads of a run's lines only what it compares, and still reports each fault of
// them as a read of every column does: a line of another run in the run's range, a value that
// does not pass its column (named by the line's key); a key missing from the range is none.
TEST_P(Compare, FaultsInARunsLinesAreReportedByTheComparison) {
    struct Case {
        const char* change;
        std::vector<const char*> message; // all in the message; none: no error
    };
    const std::vector<Case> cases = {
        {"UPDATE TAB_N SET RUN_ID = 2 WHERE LINE_ID = 5", {"table TAB_N, row LINE_ID 5: a line of run 2 lies among the lines of run 1"}},
        {"UPDATE TAB_N SET RUN_ID = 2 WHERE LINE_ID = (SELECT LAST_LINE FROM RUNS WHERE RUN_ID = 1)",
         {"a line of run 2 lies among the lines of run 1"}},
        {"UPDATE TAB_N SET Concepto = 'K0001' WHERE LINE_ID = 7",
         {"table TAB_N, row RUN_ID 1, N_PRESTAMO \"P-", "\", LINE_NO ", ", column Concepto: "}},
        {"DELETE FROM TAB_N WHERE LINE_ID = 6", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        SetUp();
        if (!db_) return;
        const RunSummary first = run();
        run(); // a second run, whose lines may stray among the first's
        testing::exec_sql(db_->path(), c.change);
        auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
        const CompareSide side = run_side(*connection, first.run_id);
        for (const CompareSide& before : {CompareSide{}, side}) {
            try {
                compare_sides(*connection, before, side);
                EXPECT_TRUE(c.message.empty()) << "compared against run " << before.run;
            } catch (const base::Error& e) {
                EXPECT_EQ(e.kind(), base::ErrorKind::bad_input);
                EXPECT_FALSE(c.message.empty()) << e.what();
                for (const char* part : c.message) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            }
        }
    }
}

// Each loan two runs posted, as for_each_loan_of_runs hands it over: the loan, then each
// side's lines (concept, value bits, origin, factor, employee); and how the read ended.
struct LoansOfRuns {
    std::vector<std::string> loans;
    std::string error;
};

LoansOfRuns loans_of_runs(db::Connection& connection, std::int64_t first, std::int64_t second) {
    LoansOfRuns out;
    auto text = [](std::span<const PostedLine> lines) {
        std::ostringstream s;
        for (const PostedLine& line : lines)
            s << line.run << ' ' << line.employee << ' ' << line.concepto << ' ' << std::hexfloat << line.valor << ' ' << line.origen << ' '
              << line.factor << ';';
        return s.str();
    };
    try {
        for_each_loan_of_runs(connection, first, second, [&](std::span<const PostedLine> a, std::span<const PostedLine> b) {
            out.loans.push_back((a.empty() ? b : a).front().loan + " | " + text(a) + " | " + text(b));
        });
    } catch (const base::Error& e) {
        out.error = e.what();
    }
    return out;
}

// Two runs of many loans (more than the reader hands over at once) are merged loan by loan as
// one connection inside a transaction reads them, and a fault in either run, early or late,
// ends the read after the same loans with the same error (on SQLite, which reads each run's
// range apart). Outside a transaction a file database reads each run on a connection and a
// thread of its own.
TEST_P(Compare, TwoRunsOfManyLoansAreMergedAsOneConnectionReadsThem) {
    struct Case {
        const char* line; // the LINE_ID of the line changed; "": none
        const char* set;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"(SELECT LAST_LINE - 40 FROM RUNS WHERE RUN_ID = 2)", "N_PRESTAMO = 'P-0000000'"},
        {"(SELECT FIRST_LINE + 3000 FROM RUNS WHERE RUN_ID = 1)", "Concepto = 'K0001'"},
        {"(SELECT FIRST_LINE + 5 FROM RUNS WHERE RUN_ID = 2)", "RUN_ID = 1"},
        {"(SELECT LAST_LINE FROM RUNS WHERE RUN_ID = 2)", "Concepto = 'K0001'"},
    };
    if (!db_) return;
    db_ = std::make_unique<TempDb>("compare-many", GetParam());
    testing::make_demo_db(db_->path(), 1500);
    run();
    testing::exec_sql(db_->path(), "UPDATE CMP SET Tasa_i = Tasa_i * 1.25 WHERE TIPO = 'LIBRANZA'");
    one_loan_leaves_and_one_comes();
    run();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const bool faulty = *c.line != '\0';
        if (faulty) {
            testing::exec_sql(db_->path(), std::string("CREATE TABLE STASHED AS SELECT * FROM TAB_N WHERE LINE_ID = ") + c.line);
            testing::exec_sql(db_->path(), std::string("UPDATE TAB_N SET ") + c.set + " WHERE LINE_ID = " + c.line);
        }
        for (const auto& [first, second] : {std::pair{1, 2}, {2, 1}}) {
            auto reading = store::open_database(db_->path(), db::OpenMode::read_only);
            const LoansOfRuns apart = loans_of_runs(*reading, first, second);
            auto writing = store::open_database(db_->path(), db::OpenMode::read_write);
            writing->begin();
            const LoansOfRuns together = loans_of_runs(*writing, first, second);
            writing->rollback();
            EXPECT_EQ(apart.error, together.error);
            // A server sorts the two runs' lines as one: it does not see lines out of order.
            if (GetParam() == testing::Backend::sqlite) {
                EXPECT_EQ(apart.error.empty(), !faulty) << apart.error;
            }
            EXPECT_GT(together.loans.size(), faulty ? 0u : 1000u);
            EXPECT_EQ(apart.loans, together.loans);
        }
        if (faulty) {
            testing::exec_sql(db_->path(),
                              "UPDATE TAB_N SET RUN_ID = (SELECT RUN_ID FROM STASHED), N_PRESTAMO = (SELECT N_PRESTAMO FROM "
                              "STASHED), Concepto = (SELECT Concepto FROM STASHED) WHERE LINE_ID = (SELECT LINE_ID FROM STASHED)");
            testing::exec_sql(db_->path(), "DROP TABLE STASHED");
        }
    }
    // A caller that stops part way, by an error of its own, stops the reads with it.
    auto reading = store::open_database(db_->path(), db::OpenMode::read_only);
    int seen = 0;
    EXPECT_THROW(for_each_loan_of_runs(*reading, 1, 2,
                                       [&](std::span<const PostedLine>, std::span<const PostedLine>) {
                                           if (++seen == 600) throw std::runtime_error("enough");
                                       }),
                 std::runtime_error);
    EXPECT_EQ(seen, 600);
}

INSTANTIATE_TEST_SUITE_P(BackEnds, Compare, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm::payroll
