// The period report's model over a demo database with two runs (2024-05, then 2024-06): its
// totals are those of the run's summary beside those of the month before, its loans without
// lines those the run found (read back from the run's record), grouped by the same reasons; a small run lists every loan, a
// large one only the loans it names and says what it left out; each loan's detail is what the
// run posted for it.
#include "payroll/report_model.h"

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/exact_sum.h"
#include "payroll/period_run.h"
#include "record/run_store.h"
#include "store/open_database.h"
#include "testing/run_test_support.h"

namespace trelm::payroll {
namespace {

using testing::QuietObserver;

constexpr std::int64_t kLoans = 300;

class ReportModelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        db_ = new testing::TempDb("report_model");
        module_ = new call::Module(testing::module_path());
        testing::make_demo_db(db_->path(), kLoans, 3);
        auto connection = store::open_database(db_->path(), db::OpenMode::read_write);
        QuietObserver observer;
        RunOptions run;
        run.period = Period{2024, 5};
        may_ = new RunSummary(run_period(*connection, *module_, run, observer));
        run.period = Period{2024, 6};
        june_ = new RunSummary(run_period(*connection, *module_, run, observer));
    }
    static void TearDownTestSuite() {
        delete june_;
        delete may_;
        delete module_;
        delete db_;
    }

    static PeriodReportOptions june_options() {
        PeriodReportOptions options;
        options.period = Period{2024, 6};
        return options;
    }
    static ReportModel model(const PeriodReportOptions& options) {
        auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
        return build_report_model(*connection, *module_, options);
    }
    // The loans of a group of the model's loans without lines, as the page lists them.
    static std::vector<std::string> no_line_loans(const ReportModel& m, const ReportModel::NoLineGroup& group) {
        auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
        std::vector<std::string> loans;
        stored_no_line_loans(*connection, m.run)(group, [&](const std::string& loan) { loans.push_back(loan); });
        return loans;
    }

    static testing::TempDb* db_;
    static call::Module* module_;
    static RunSummary* may_;
    static RunSummary* june_;
};
testing::TempDb* ReportModelTest::db_ = nullptr;
call::Module* ReportModelTest::module_ = nullptr;
RunSummary* ReportModelTest::may_ = nullptr;
RunSummary* ReportModelTest::june_ = nullptr;

TEST_F(ReportModelTest, TotalsAreThoseOfTheRunsSummaryBesideTheMonthBefore) {
    const ReportModel m = model(june_options());
    EXPECT_EQ(m.run, june_->run_id);
    EXPECT_EQ(m.against, "2024-05 in force (run " + std::to_string(may_->run_id) + ")");
    EXPECT_EQ(m.against_run, may_->run_id);
    std::set<std::string> codes;
    for (const auto& [code, c] : june_->concepts) codes.insert(code);
    for (const auto& [code, c] : may_->concepts) codes.insert(code);
    ASSERT_EQ(m.concepts.size(), codes.size());
    std::int64_t entries = 0;
    for (const ReportModel::ConceptRow& row : m.concepts) {
        SCOPED_TRACE(row.code);
        const ConceptTotals now = june_->concepts.count(row.code) ? june_->concepts.at(row.code) : ConceptTotals{};
        const ConceptTotals then = may_->concepts.count(row.code) ? may_->concepts.at(row.code) : ConceptTotals{};
        EXPECT_EQ(row.entries, now.entries);
        EXPECT_EQ(row.total, now.total); // exactly: the exact sums of the same lines
        EXPECT_EQ(row.against_entries, then.entries);
        EXPECT_EQ(row.against_total, then.total);
        EXPECT_EQ(row.difference, now.total - then.total);
        entries += row.entries;
    }
    EXPECT_EQ(m.all.entries, june_->entries);
    EXPECT_EQ(entries, june_->entries);
    EXPECT_EQ(m.loans, kLoans);
    EXPECT_EQ(m.entries, june_->entries);

    // Against the run itself nothing differs; against a run by its id, that run's lines.
    PeriodReportOptions self = june_options();
    self.against = std::to_string(june_->run_id);
    const ReportModel same = model(self);
    for (const ReportModel::ConceptRow& row : same.concepts) EXPECT_EQ(row.difference, 0.0) << row.code;
    EXPECT_EQ(same.loans_differing, 0);
    EXPECT_TRUE(same.largest_changes.empty());
}

TEST_F(ReportModelTest, LargestChangesAreTheLoansWhoseLinesMovedMost) {
    const ReportModel m = model(june_options());
    ASSERT_EQ(m.largest_changes.size(), 10u);
    EXPECT_GT(m.loans_differing, 10);
    // Each side's value of a loan is what that run posted for it: June's now, May's before.
    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    std::map<std::string, base::ExactSum> june, may;
    for_each_line(*connection, june_->run_id, [&](const PostedLine& line) { june[line.loan].add(line.valor); });
    for_each_line(*connection, may_->run_id, [&](const PostedLine& line) { may[line.loan].add(line.valor); });
    std::set<std::string> loans;
    for (const ReportModel::Change& c : m.largest_changes) {
        EXPECT_TRUE(loans.insert(c.loan).second) << c.loan << " listed twice";
        EXPECT_EQ(c.total, june[c.loan]) << c.loan;
        EXPECT_EQ(c.against_total, may[c.loan]) << c.loan;
        EXPECT_EQ(c.difference, c.total - c.against_total) << c.loan;
    }
    // Beyond the ten, the rest are counted and the report says where to see them.
    bool told = false;
    for (const std::string& sentence : m.left_out) told = told || sentence.find("`trelm compare` lists them all") != std::string::npos;
    EXPECT_TRUE(told);
}

TEST_F(ReportModelTest, LoansWithoutLinesAreGroupedByTheReasonsOfTheRun) {
    const ReportModel m = model(june_options());
    EXPECT_EQ(m.loans_without_lines, june_->loans_without_lines());
    ASSERT_EQ(m.no_line.size(), june_->no_line.size());
    auto group = m.no_line.begin();
    for (const auto& [reason, summary_group] : june_->no_line) {
        EXPECT_EQ(group->reason, no_line_reason_text(reason));
        EXPECT_EQ(group->loans, static_cast<std::int64_t>(summary_group.loans.size()));
        EXPECT_EQ(no_line_loans(m, *group), summary_group.loans) << group->reason; // every loan, in loan order
        ++group;
    }
}

TEST_F(ReportModelTest, SmallRunDetailsEveryLoanAsTheRunPostedIt) {
    const ReportModel m = model(june_options());
    ASSERT_EQ(m.details.size(), static_cast<std::size_t>(kLoans));
    auto connection = store::open_database(db_->path(), db::OpenMode::read_only);
    std::map<std::string, std::vector<PostedLine>> posted;
    for_each_line(*connection, june_->run_id, [&](const PostedLine& line) { posted[line.loan].push_back(line); });
    for (const ReportModel::LoanDetail& d : m.details) {
        SCOPED_TRACE(d.loan);
        EXPECT_TRUE(d.error.empty()) << d.error;
        EXPECT_FALSE(d.effects.rru.empty()); // settled with the trace on
        const std::vector<PostedLine>& lines = posted[d.loan];
        ASSERT_EQ(d.effects.tab_n.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(d.effects.tab_n[i].Concepto, lines[i].concepto);
            EXPECT_EQ(d.effects.tab_n[i].Valor, lines[i].valor);
        }
    }
    for (const std::string& sentence : m.left_out) {
        EXPECT_EQ(sentence.find("loans were settled"), std::string::npos) << sentence;
    }
}

TEST_F(ReportModelTest, LargeRunListsOnlyTheLoansItNamesAndSaysWhatItLeftOut) {
    PeriodReportOptions options = june_options();
    options.list_every_loan_up_to = 100; // the run's 300 loans count as a large run
    options.loans = {"P-0000150"};
    const ReportModel m = model(options);
    std::set<std::string> named = {"P-0000150"};
    for (const ReportModel::Change& c : m.largest_changes) named.insert(c.loan);
    std::vector<std::string> without_lines;
    for (const ReportModel::NoLineGroup& g : m.no_line)
        for (const std::string& loan : no_line_loans(m, g)) {
            named.insert(loan);
            without_lines.push_back(loan);
        }
    for (const ReportModel::Prompt& p : m.prompts) named.insert(p.loan);
    std::set<std::string> detailed;
    for (const ReportModel::LoanDetail& d : m.details) detailed.insert(d.loan);
    EXPECT_EQ(detailed, named);
    EXPECT_LT(detailed.size(), static_cast<std::size_t>(kLoans));
    for (const ReportModel::LoanDetail& d : m.details) {
        if (d.loan == "P-0000150") {
            EXPECT_EQ(d.why, "asked for");
        }
    }
    ASSERT_FALSE(m.left_out.empty());
    EXPECT_NE(m.left_out.front().find("300 loans were settled in run " + std::to_string(june_->run_id)), std::string::npos)
        << m.left_out.front();

    // At most max_details details: the loans asked for first, and the rest counted.
    options.max_details = 3;
    options.loans = {"P-0000299"};
    const ReportModel capped = model(options);
    ASSERT_EQ(capped.details.size(), 3u);
    bool asked = false;
    for (const ReportModel::LoanDetail& d : capped.details) asked = asked || d.loan == "P-0000299";
    EXPECT_TRUE(asked);
    bool told = false;
    for (const std::string& sentence : capped.left_out)
        told = told ||
               sentence.find(std::to_string(named.size() - 3) + " of the " + std::to_string(named.size()) + " loans") != std::string::npos;
    EXPECT_TRUE(told);

    // A loan without lines asked for past the details is counted once, not again in its group.
    ASSERT_FALSE(without_lines.empty());
    options.max_details = 1;
    options.loans = {"P-0000150", without_lines.front()};
    const ReportModel one = model(options);
    ASSERT_EQ(one.details.size(), 1u);
    EXPECT_EQ(one.details.front().loan, "P-0000150");
    told = false;
    for (const std::string& sentence : one.left_out)
        told = told ||
               sentence.find(std::to_string(named.size() - 1) + " of the " + std::to_string(named.size()) + " loans") != std::string::npos;
    EXPECT_TRUE(told);

    // A loan asked for that the run did not settle has a detail saying so.
    options.max_details = 500;
    options.loans = {"NO-SUCH-LOAN"};
    bool missing = false;
    for (const ReportModel::LoanDetail& d : model(options).details)
        missing = missing || (d.loan == "NO-SUCH-LOAN" && d.error.find("did not settle this loan") != std::string::npos);
    EXPECT_TRUE(missing);
}

// Every employee with lines of the run is counted once, in the bin that holds the exact sum of
// their lines, recounted here from the lines themselves.
void expect_each_employee_in_its_bin(const std::string& db_path, std::int64_t run, const ReportModel& m) {
    auto connection = store::open_database(db_path, db::OpenMode::read_only);
    std::map<std::string, base::ExactSum> per_employee;
    for_each_line(*connection, run, [&](const PostedLine& line) { per_employee[line.employee].add(line.valor); });
    EXPECT_EQ(m.employees, static_cast<std::int64_t>(per_employee.size()));
    ASSERT_FALSE(m.histogram.empty());
    std::int64_t counted = 0;
    for (std::size_t i = 0; i < m.histogram.size(); ++i) {
        const ReportModel::Bin& bin = m.histogram[i];
        EXPECT_LT(bin.low, bin.high);
        if (i > 0) {
            EXPECT_EQ(bin.low, m.histogram[i - 1].high);
        }
        EXPECT_TRUE(!bin.open || i + 1 == m.histogram.size()); // only the last bin is open
        counted += bin.employees;
    }
    EXPECT_EQ(counted, m.employees);
    std::vector<std::int64_t> expected(m.histogram.size(), 0);
    for (const auto& [employee, sum] : per_employee) {
        const double value = sum.value();
        std::size_t i = 0;
        while (i + 1 < m.histogram.size() && value >= m.histogram[i].high) ++i;
        ++expected[i];
    }
    for (std::size_t i = 0; i < m.histogram.size(); ++i) EXPECT_EQ(m.histogram[i].employees, expected[i]) << "bin " << i;
}

TEST_F(ReportModelTest, HistogramCountsEveryEmployeeWithLinesOnce) {
    expect_each_employee_in_its_bin(db_->path(), june_->run_id, model(june_options()));
}

// The deduction per employee is added up in the read of the lines in loan order while the
// employees come there one after another (as in the demo), and else from the lines read sorted
// by employee: employees whose loans lie apart along the loan numbers are counted once too.
TEST_F(ReportModelTest, HistogramCountsEmployeesWhoseLoansLieApart) {
    testing::TempDb db("report_model_employees");
    testing::make_demo_db(db.path(), kLoans, 3);
    auto connection = store::open_database(db.path(), db::OpenMode::read_write);
    QuietObserver observer;
    RunOptions run;
    run.period = Period{2024, 6};
    const RunSummary summary = run_period(*connection, *module_, run, observer);
    connection.reset();
    // Seven employees, each holding every seventh loan.
    testing::exec_sql(db.path(), "UPDATE TAB_N SET EMPLEADO = 'E-' || (CAST(substr(N_PRESTAMO, 3) AS INTEGER) % 7)");
    auto reader = store::open_database(db.path(), db::OpenMode::read_only);
    const ReportModel m = build_report_model(*reader, *module_, june_options());
    EXPECT_EQ(m.employees, 7);
    expect_each_employee_in_its_bin(db.path(), summary.run_id, m);
}

TEST_F(ReportModelTest, RunsAndComparisonsThatDoNotExistAreBadInput) {
    struct Case {
        const char* what;
        PeriodReportOptions options;
        const char* message;
    };
    PeriodReportOptions no_run = june_options();
    no_run.period = Period{2024, 7};
    PeriodReportOptions other_period = june_options();
    other_period.run = may_->run_id;
    PeriodReportOptions missing_run = june_options();
    missing_run.run = 99;
    PeriodReportOptions missing_against = june_options();
    missing_against.against = "99";
    PeriodReportOptions bad_against = june_options();
    bad_against.against = "last month";
    const Case cases[] = {
        {"a period never run", no_run, "period 2024-07 has no complete run yet"},
        {"a run of another period", other_period, "is of period 2024-05, not of 2024-06"},
        {"a run that does not exist", missing_run, "there is no run 99"},
        {"a comparison run that does not exist", missing_against, "there is no run 99"},
        {"a comparison that is neither", bad_against, "\"last month\" is neither a run id"},
    };
    for (const Case& c : cases) {
        try {
            model(c.options);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const base::Error& e) {
            EXPECT_EQ(e.kind(), base::ErrorKind::bad_input) << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// The same model on every back end: the server's comparison and the loans settled again
// through its index back end give what the run stored.
class ReportModelOn : public testing::OnBackend {};

TEST_P(ReportModelOn, TotalsAndDetailsAreWhatTheRunStored) {
    testing::TempDb db("report_model_on", GetParam());
    testing::make_demo_db(db.path(), 80, 3);
    call::Module module(testing::module_path());
    auto connection = store::open_database(db.path(), db::OpenMode::read_write);
    QuietObserver observer;
    RunOptions run;
    run.period = Period{2024, 6};
    const RunSummary summary = run_period(*connection, module, run, observer);

    PeriodReportOptions options;
    options.period = run.period;
    const ReportModel m = build_report_model(*connection, module, options);
    EXPECT_EQ(m.against, "2024-05 in force (no run)");
    ASSERT_EQ(m.concepts.size(), summary.concepts.size());
    for (const ReportModel::ConceptRow& row : m.concepts) {
        ASSERT_EQ(summary.concepts.count(row.code), 1u) << row.code;
        EXPECT_EQ(row.entries, summary.concepts.at(row.code).entries) << row.code;
        EXPECT_EQ(row.total, summary.concepts.at(row.code).total) << row.code;
        EXPECT_EQ(row.against_total, 0.0) << row.code;
    }
    EXPECT_EQ(m.loans_without_lines, summary.loans_without_lines());
    std::map<std::string, std::vector<PostedLine>> posted;
    for_each_line(*connection, summary.run_id, [&](const PostedLine& line) { posted[line.loan].push_back(line); });
    ASSERT_EQ(m.details.size(), 80u);
    for (const ReportModel::LoanDetail& d : m.details) {
        ASSERT_TRUE(d.error.empty()) << d.loan << ": " << d.error;
        ASSERT_EQ(d.effects.tab_n.size(), posted[d.loan].size()) << d.loan;
        for (std::size_t i = 0; i < d.effects.tab_n.size(); ++i) EXPECT_EQ(d.effects.tab_n[i].Valor, posted[d.loan][i].valor) << d.loan;
    }
}

TEST(ReportModelPruned, APrunedRunIsBadInput) {
    testing::TempDb db("report_pruned");
    testing::make_demo_db(db.path(), 20, 3);
    call::Module module(testing::module_path());
    auto connection = store::open_database(db.path(), db::OpenMode::read_write);
    QuietObserver observer;
    RunOptions run;
    run.period = Period{2024, 6};
    run.force = true;
    const std::int64_t first = run_period(*connection, module, run, observer).run_id;
    run_period(*connection, module, run, observer);
    ASSERT_EQ(prune_runs(*connection, 1).runs, std::vector<std::int64_t>{first});
    PeriodReportOptions options;
    options.period = run.period;
    options.run = first;
    try {
        build_report_model(*connection, module, options);
        ADD_FAILURE() << "a report of a pruned run";
    } catch (const base::Error& e) {
        EXPECT_EQ(e.kind(), base::ErrorKind::bad_input) << e.what();
        EXPECT_NE(std::string(e.what()).find("was pruned"), std::string::npos) << e.what();
    }
    options.run.reset();
    EXPECT_EQ(build_report_model(*connection, module, options).run, first + 1); // the run in force
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& info) { return testing::backend_name(info.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, ReportModelOn, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm::payroll

namespace trelm::payroll {
namespace {

// The report's loan blocks are what the run posted and its call replayed from what it kept,
// whatever the tables hold since; its largest changes say what moved.
TEST(ReportFromTheRecord, LoanBlocksReplayWhatTheRunKeptAndChangesSayWhatMoved) {
    testing::TempDb db("report_record");
    testing::make_demo_db(db.path(), 30, 2);
    call::Module module(testing::module_path());
    auto connection = store::open_database(db.path(), db::OpenMode::read_write);
    RunOptions run;
    run.period = Period{2024, 6};
    QuietObserver observer;
    const std::int64_t first = run_period(*connection, module, run, observer).run_id;
    testing::exec_sql(db.path(), "UPDATE CMP SET Tasa_i = Tasa_i + 0.1 WHERE TIPO = 'LIBRANZA'");
    const std::int64_t second = run_period(*connection, module, run, observer).run_id;
    // The tables move on after the run.
    testing::exec_sql(db.path(), "UPDATE CMP SET Tasa_i = Tasa_i + 0.5");
    testing::exec_sql(db.path(), "UPDATE BALANCES SET BALANCE = BALANCE * 0.5");

    PeriodReportOptions options;
    options.period = run.period;
    options.against = std::to_string(first);
    options.loans = {"P-0000001"};
    const ReportModel m = build_report_model(*connection, module, options);
    ASSERT_EQ(m.run, second);
    ASSERT_TRUE(m.moved_named) << m.moved_unknown;
    ASSERT_FALSE(m.largest_changes.empty());
    for (const ReportModel::Change& change : m.largest_changes) EXPECT_EQ(change.moved, "rate") << change.loan;

    const std::vector<PostedLine> posted = loan_lines(*connection, second, "P-0000001");
    ASSERT_FALSE(posted.empty());
    bool found = false;
    for (const ReportModel::LoanDetail& d : m.details) {
        if (d.loan != "P-0000001") continue;
        found = true;
        EXPECT_EQ(d.source, "replayed from what run " + std::to_string(second) + " kept");
        EXPECT_TRUE(d.differences.empty());
        ASSERT_EQ(d.posted.size(), posted.size());
        ASSERT_EQ(d.effects.tab_n.size(), posted.size());
        for (std::size_t i = 0; i < posted.size(); ++i) {
            EXPECT_EQ(std::memcmp(&d.posted[i].valor, &posted[i].valor, sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(&d.effects.tab_n[i].Valor, &posted[i].valor, sizeof(double)), 0);
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace trelm::payroll
