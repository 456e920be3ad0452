// A run's lines read a block at a time and written on a second thread (`trelm export`): the
// blocks give every line in order whatever their size, and the first fault in line order is the
// one reported, whether the writing or the reading finds it. On every back end.
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/error.h"
#include "output/line_export.h"
#include "record/run_store.h"
#include "store/open_database.h"
#include "testing/run_test_support.h"
#include "testing/tool_runner.h"

namespace trelm::payroll {
namespace {

using testing::TempDb;

class LineBlocksOn : public testing::OnBackend {};

auto fields(const PostedLine& line) {
    return std::tie(line.run, line.loan, line.employee, line.line_no, line.concepto, line.valor, line.origen, line.factor);
}

// A demo database of loans after one run, its lines damaged by damage (SQL, may be empty).
std::unique_ptr<db::Connection> run_demo(const TempDb& db, int loans, const std::string& damage = {}) {
    testing::make_demo_db(db.path(), loans);
    EXPECT_EQ(trelm::testing::run_trelm({"run", "--db", db.path(), "--period", "2024-06"}).status, 0);
    if (!damage.empty()) testing::exec_sql(db.path(), damage);
    return store::open_database(db.path(), db::OpenMode::read_only);
}

TEST_P(LineBlocksOn, EveryBlockSizeGivesTheLinesOfTheRunInOrder) {
    TempDb db("line_blocks", GetParam());
    auto connection = run_demo(db, 12);
    std::vector<PostedLine> whole;
    for_each_line(*connection, 1, [&](const PostedLine& line) { whole.push_back(line); });
    ASSERT_GT(whole.size(), 30u);
    const std::size_t n = whole.size();
    for (std::size_t block_lines : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, n - 1, n, n + 1}) {
        SCOPED_TRACE("blocks of " + std::to_string(block_lines));
        std::vector<PostedLine> read;
        std::vector<PostedLine> own; // swapped in every other block, as a reader on another thread does
        int blocks = 0;
        for_each_line_block(*connection, 1, block_lines, [&](std::vector<PostedLine>& block, std::size_t lines) {
            ++blocks;
            EXPECT_TRUE(lines == block_lines || read.size() + lines == n) << "a block short of full before the last";
            read.insert(read.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(lines));
            if (blocks % 2 == 0) block.swap(own);
        });
        ASSERT_EQ(read.size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(fields(read[i]), fields(whole[i])) << "line " << i;
        EXPECT_EQ(blocks, static_cast<int>((n + block_lines - 1) / block_lines));
    }
}

TEST_P(LineBlocksOn, TheFirstFaultInLineOrderIsReportedWhicheverSideFindsIt) {
    // Valor 1e300 cannot be rounded to units (found when the line is written); an infinite
    // Valor does not pass its column (found when it is read).
    const std::string infinite = on_server() ? "'Infinity'" : "9e999";
    auto set_valor = [](const std::string& value, const char* loan) {
        return "UPDATE TAB_N SET Valor = " + value + " WHERE LINE_NO = 1 AND N_PRESTAMO = '" + loan + "';";
    };
    struct Case {
        std::string damage;
        const char* reported;
    };
    const Case cases[] = {
        {set_valor("1e300", "P-0000003") + set_valor(infinite, "P-0000009"), "loan \"P-0000003\", line 1: Valor"},
        {set_valor(infinite, "P-0000003") + set_valor("1e300", "P-0000009"), "N_PRESTAMO \"P-0000003\", LINE_NO 1, column Valor"},
        {set_valor(infinite, "P-0000009"), "N_PRESTAMO \"P-0000009\", LINE_NO 1, column Valor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        TempDb db("line_block_faults", GetParam());
        auto connection = run_demo(db, 12, c.damage);
        std::ostringstream out;
        try {
            output::export_rounded_lines(*connection, 1, output::ExportFormat::csv, 2, out);
            ADD_FAILURE() << "the export went through";
        } catch (const base::Error& e) {
            EXPECT_EQ(e.kind(), base::ErrorKind::bad_input);
            EXPECT_NE(std::string(e.what()).find(c.reported), std::string::npos) << e.what();
        }
    }
}

std::string backend_test_name(const ::testing::TestParamInfo<testing::Backend>& param) { return testing::backend_name(param.param); }

INSTANTIATE_TEST_SUITE_P(BackEnds, LineBlocksOn, ::testing::ValuesIn(testing::test_backends()), backend_test_name);

} // namespace
} // namespace trelm::payroll
