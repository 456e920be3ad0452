// trelm explain answers from the record, through the built tool on every back end: --run
// replays a past run's loan from what it kept beside what it posted, and a replay that differs
// is a fault, never shown as agreement; without --run the lines in force are shown as posted,
// today's recomputation under a heading of its own, with the inputs that moved since.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "import/csv_reader.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"

namespace trelm {
namespace {

using testing::run_trelm;
using testing::TempDb;

// The text of out between the first from and the first to after it.
std::string between(const std::string& out, const std::string& from, const std::string& to) {
    const std::size_t start = out.find(from);
    if (start == std::string::npos) return "";
    const std::size_t end = out.find(to, start);
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class ExplainRecord : public testing::OnBackend {
  protected:
    void SetUp() override {
        OnBackend::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        db_ = std::make_unique<TempDb>("explain_record", GetParam());
        testing::make_demo_db(db_->path(), 40, 2);
        auto run = run_trelm({"run", "--db", db(), "--period", "2024-06", "--quiet"});
        ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string& db() const { return db_->path(); }
    testing::RunResult explain(std::vector<std::string> extra) {
        std::vector<std::string> args{"explain", "--db", db(), "--loan", "P-0000001"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_trelm(args);
    }
    std::unique_ptr<TempDb> db_;
};

TEST_P(ExplainRecord, APastRunReplaysBesideWhatItPostedAndADifferenceIsAFault) {
    if (!db_) return;
    auto agreed = explain({"--run", "1"});
    EXPECT_EQ(agreed.status, 0) << agreed.err;
    EXPECT_NE(agreed.out.find("The replay gives exactly what run 1 posted, bit for bit."), std::string::npos) << agreed.out;
    EXPECT_EQ(agreed.out.find("DIFFERS"), std::string::npos) << agreed.out;

    // A posted value changed behind the record's back: the replay no longer agrees with it.
    testing::exec_sql(db(), "UPDATE TAB_N SET Valor = Valor + 1 WHERE N_PRESTAMO = 'P-0000001' AND LINE_NO = 2");
    auto fault = explain({"--run", "1"});
    EXPECT_EQ(fault.status, 1);
    EXPECT_NE(fault.err.find("FAULT: loan P-0000001 replayed from what run 1 kept differs from what it posted"), std::string::npos) << fault.err;
    EXPECT_NE(fault.out.find("DIFFERS"), std::string::npos) << fault.out;
    EXPECT_NE(fault.out.find("FAULT: the replay differs from what run 1 posted:\n  line 2: posted"), std::string::npos) << fault.out;
}

TEST_P(ExplainRecord, ThePostedLinesStayAsPostedAndTheInputsThatMovedAreNamed) {
    if (!db_) return;
    const std::string posted_before = between(explain({"--period", "2024-06"}).out, "Lines posted (run 1", "\n\n");
    ASSERT_NE(posted_before, "");
    testing::TempFile rate("TIPO,Tasa_i\nLIBRANZA,1.6\n", ".csv");
    ASSERT_EQ(run_trelm({"import", "--db", db(), "CMP", rate.path().string(), "--upsert"}).status, 0);

    auto after = explain({"--period", "2024-06"});
    ASSERT_EQ(after.status, 0) << after.err;
    // What run 1 posted is shown as it was posted, whatever the tables say now.
    EXPECT_EQ(between(after.out, "Lines posted (run 1", "\n\n"), posted_before);
    EXPECT_NE(after.out.find("Today's tables would give something else than run 1 posted:\n  line 2: posted I01"), std::string::npos)
        << after.out;
    EXPECT_NE(after.out.find("Inputs changed since run 1:\n  rate     CMP Tasa_i  1.5 \u2192 1.6\n"), std::string::npos) << after.out;
    EXPECT_NE(after.out.find("Recomputed on today's tables (not posted):"), std::string::npos) << after.out;

    // A run that kept no inputs says so wherever it is asked.
    testing::exec_sql(db(), "DELETE FROM RUN_LOAN_INPUTS");
    testing::exec_sql(db(), "DELETE FROM RUN_INPUTS");
    auto replay = explain({"--run", "1"});
    EXPECT_EQ(replay.status, 2);
    EXPECT_NE(replay.err.find("run 1 was made before trelm kept its inputs"), std::string::npos) << replay.err;
    auto in_force = explain({"--period", "2024-06"});
    EXPECT_EQ(in_force.status, 0) << in_force.err;
    EXPECT_NE(in_force.out.find("Which inputs changed since cannot be said: run 1 was made before trelm kept its inputs."), std::string::npos)
        << in_force.out;
}

// --format csv holds the values of --format json, one row each, every row as wide as the
// header: read back by a CSV reader, each row's value is the JSON's at its section, item and
// name (a text exactly, a number to the bit), and no value of the JSON is left out. Today's
// call traces an employee code with a comma and a quote, which the CSV quotes.
TEST_P(ExplainRecord, TheCsvFormHoldsTheValuesOfTheJson) {
    if (!db_) return;
    testing::exec_sql(db(), "UPDATE MSP SET EMPLEADO = 'E,\"1\"' WHERE N_PRESTAMO = 'P-0000001'");
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"--run", "1"}, std::vector<std::string>{"--period", "2024-06"}}) {
        SCOPED_TRACE(mode[0]);
        std::vector<std::string> csv_args = mode, json_args = mode;
        csv_args.insert(csv_args.end(), {"--format", "csv"});
        json_args.insert(json_args.end(), {"--format", "json"});
        const testing::RunResult csv = explain(csv_args), json = explain(json_args);
        ASSERT_EQ(csv.status, 0) << csv.err;
        ASSERT_EQ(json.status, 0) << json.err;
        const nlohmann::json document = nlohmann::json::parse(json.out);
        std::size_t values = 0;
        for (const auto& [section, value] : document.items())
            for (const auto& entry : value) values += entry.is_object() ? entry.size() : 1;
        ASSERT_GT(document["RRU"].size(), 0u);

        std::istringstream in(csv.out);
        payroll::CsvReader reader(in);
        std::vector<std::string> fields;
        ASSERT_TRUE(reader.next(fields));
        EXPECT_EQ(fields, (std::vector<std::string>{"section", "item", "name", "value"}));
        std::size_t rows = 0;
        while (reader.next(fields)) {
            ++rows;
            ASSERT_EQ(fields.size(), 4u) << "row " << rows;
            const std::string& section = fields[0];
            SCOPED_TRACE(section + " " + fields[1] + " " + fields[2]);
            ASSERT_TRUE(document.contains(section));
            nlohmann::json expected = document[section];
            if (!fields[1].empty()) expected = expected.at(std::stoul(fields[1]) - 1);
            if (!fields[2].empty()) expected = expected.at(fields[2]);
            if (expected.is_string())
                EXPECT_EQ(fields[3], expected.get<std::string>());
            else if (expected.is_boolean())
                EXPECT_EQ(fields[3], expected.get<bool>() ? "true" : "false");
            else
                EXPECT_EQ(std::strtod(fields[3].c_str(), nullptr), expected.get<double>());
        }
        EXPECT_EQ(rows, values);
        if (mode[0] == "--period") {
            EXPECT_NE(csv.out.find("E,\"\"1\"\""), std::string::npos) << csv.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ExplainRecord, ::testing::ValuesIn(testing::test_backends()),
                         [](const ::testing::TestParamInfo<testing::Backend>& param) { return testing::backend_name(param.param); });

} // namespace
} // namespace trelm
