// Collecting and printing the effects of a call: what is read from the reference host, and
// the JSON form of the case format.
#include "call/effects.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "refhost/brantel_session.h"
#include "refhost/session.h"
#include "call/host_setup.h"

namespace trelm::call {
namespace {

using nlohmann::json;

TEST(Effects, TraceLinesLoseOnlyTheirTrailingPad) {
    struct Row {
        std::string line;
        std::string kept;
    };
    const Row rows[] = {
        {"", ""},
        {std::string(RRU_LINEA_WIDTH, ' '), ""},
        {" fACTOR$ 1" + std::string(RRU_LINEA_WIDTH - 10, ' '), " fACTOR$ 1"},
        {"  inner  blanks  ", "  inner  blanks"},
        {std::string(RRU_LINEA_WIDTH, 'x'), std::string(RRU_LINEA_WIDTH, 'x')},
    };
    for (const Row& row : rows) EXPECT_EQ(trim_trace_line(row.line), row.kept) << "line: [" << row.line << "]";
}

TEST(Effects, CollectsWhatTheHostRecorded) {
    reset_host_state();
    TAB_N_Entry entry{};
    std::memcpy(entry.Concepto, "ABCDE", 5); // no terminator within the field: all five bytes
    entry.Valor = 12.5;
    std::memcpy(entry.Origen, "O'R", 4);
    entry.Factor = 1.45;
    refhost::queue().push_back(entry);

    refhost::Session& s = refhost::session();
    s.msp.VLR_K = 100000;
    s.journal.rewrites = 1;
    s.journal.trace.push_back(" INICIA TRELM L-1 " + std::string(RRU_LINEA_WIDTH - 18, ' '));
    s.journal.statements.push_back("SELECT 1");
    s.journal.prompts.push_back("stop");
    const refhost::HostFailure failed{refhost::HostOperation::set_sql, refhost::FailureKind::statement_failed,
                                      "VSD_SetSQL: no such table"};
    s.journal.failures.push_back(failed);
    refhost::brantel_session().requests.push_back({refhost::BalanceKind::interest_base, "L-1", "K01"});

    const Effects e = collect_effects();
    ASSERT_EQ(e.tab_n.size(), 1u);
    EXPECT_EQ(e.tab_n[0].Concepto, "ABCDE");
    EXPECT_EQ(e.tab_n[0].Origen, "O'R");
    EXPECT_EQ(e.tab_n[0].Valor, 12.5);
    EXPECT_EQ(e.tab_n[0].Factor, 1.45);
    EXPECT_EQ(e.vlr_k, 100000);
    EXPECT_TRUE(e.rewritten);
    EXPECT_EQ(e.rru, std::vector<std::string>{" INICIA TRELM L-1"});
    EXPECT_EQ(e.sql, std::vector<std::string>{"SELECT 1"});
    EXPECT_EQ(e.prompts, std::vector<std::string>{"stop"});
    EXPECT_EQ(e.balance_requests, std::vector<std::string>{"interest_base"});
    EXPECT_EQ(e.host_failures, std::vector<refhost::HostFailure>{failed});

    // Into an Effects left from a bigger call, as the period run reuses one: nothing of it stays.
    Effects reused;
    reused.tab_n = {{"A TEXT LONGER THAN SSO HOLDS", 1.0, "XYZW", 2.0}, {"K02", 3.0, "", 4.0}};
    reused.rewritten = true;
    reused.vlr_k = -1;
    reused.rru = {"a", "b"};
    reused.sql = {"SELECT 2", "SELECT 3"};
    reused.prompts = {"one", "two"};
    reused.balance_requests = {"outstanding", "im_base"};
    reused.host_failures = {failed, failed};
    s.journal.rewrites = 0;
    const Effects fresh = collect_effects();
    collect_effects(reused);
    EXPECT_EQ(effects_to_json(reused), effects_to_json(fresh));
    EXPECT_EQ(reused.host_failures, fresh.host_failures);
    EXPECT_FALSE(reused.rewritten);
    reset_host_state();
}

TEST(Effects, JsonFollowsTheCaseFormatWithNonFiniteNumbersAsStrings) {
    Effects e;
    e.tab_n.push_back({"K01", std::numeric_limits<double>::infinity(), "", -std::numeric_limits<double>::infinity()});
    e.tab_n.push_back({"I01", -0.0, "UVR", 0.5333333333333333});
    e.vlr_k = std::nan("");
    e.balance_requests = {"outstanding"};

    const std::string text = format_effects(e);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const nlohmann::ordered_json j = nlohmann::ordered_json::parse(text);

    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"TAB_N", "MSP", "RRU", "sql", "balance_requests", "prompts"}));
    EXPECT_EQ(j["TAB_N"][0]["Valor"], "inf");
    EXPECT_EQ(j["TAB_N"][0]["Factor"], "-inf");
    EXPECT_TRUE(std::signbit(j["TAB_N"][1]["Valor"].get<double>())) << "-0 must stay -0";
    EXPECT_EQ(j["TAB_N"][1]["Factor"].get<double>(), 0.5333333333333333);
    EXPECT_EQ(j["MSP"]["VLR_K"], "nan");
    EXPECT_EQ(j["MSP"]["rewritten"], false);
    EXPECT_EQ(j["RRU"], json::array());
    EXPECT_EQ(j["balance_requests"], json::array({"outstanding"}));
}

TEST(Effects, TextCutInsideACharacterStillPrints) {
    Effects e;
    e.rru = {std::string(" EMPLEADO \xC3", 11)}; // the first byte of a two-byte character
    const std::string text = format_effects(e);
    EXPECT_NE(text.find(" EMPLEADO \xEF\xBF\xBD"), std::string::npos) << text; // U+FFFD
}

} // namespace
} // namespace trelm::call
