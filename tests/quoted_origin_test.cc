// Origins that hold quotes and SQL punctuation select exactly their own MNDC rows on SQLite.
//
// Every origin below has one row for the period month with a value of its own, all in one
// table. For each origin a case looks its i rate up under it (and its iM rate under the next
// origin of the list), through the built `trelm call`: the statement must carry the origin as
// one quoted literal, and the rates taken must be that origin's values, nobody else's.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/tool_runner.h"

namespace trelm::testing {
namespace {

using nlohmann::json;

// At most three characters each, as an origin field holds them.
const std::vector<std::string> origins = {
    "O'R", "'';", "'--", "'",  "''",  "'''", "\\'", "';", "%'", "'/*", " ' ", "O\"R",
    "UVR", "O",   "R",   "OR", "--",  "",    "'O'", "_",  ";",  "O%",
};

// The origin's index value for the period month: distinct whole numbers, so that the trace
// shows them as plain digits.
int value_of(std::size_t i) { return static_cast<int>(i) + 1; }

// The statement text the lookup must send for an origin: the origin as one SQL literal.
std::string statement_for(const std::string& origin) {
    std::string literal = "'";
    for (char c : origin) literal += c == '\'' ? std::string("''") : std::string(1, c);
    literal += "'";
    return "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = " + literal + " ORDER BY MNDC.FECHA";
}

json case_looking_up(std::size_t i_origin, std::size_t im_origin) {
    json rows = json::array();
    for (std::size_t i = 0; i < origins.size(); ++i) {
        // A row of the month before, which the scan skips, and the row of the month sought.
        rows.push_back({{"ORIGEN", origins[i]}, {"FECHA", "2021-09-30"}, {"VALOR_1", 100}, {"VALOR_2", 100}});
        rows.push_back({{"ORIGEN", origins[i]}, {"FECHA", "2021-10-01"}, {"VALOR_1", value_of(i)}, {"VALOR_2", 100}});
    }
    return {
        {"globals", {{"ANO", "2021"}, {"MES", "10"}}},
        {"MSP", {{"EMPLEADO", "E-1"}, {"N_PRESTAMO", "L-1"}, {"CANT_1", 12}, {"DIVISOR", 1}, {"FECHA_K", "2021-01-01"},
                 {"FECHA_I", "2021-01-01"}}},
        // Defaults that no origin's value equals: a lookup that found nothing would show them.
        {"CMP", {{"Cpto_k", "K01"}, {"Cpto_i", "I01"}, {"Cpto_S", "S01"}, {"Cpto_iM", "M01"}, {"TpTasa", "Moneda"},
                 {"Origen_i", origins[i_origin]}, {"Origen_iM", origins[im_origin]}, {"Tasa_i", 0.77}, {"Tasa_iM", 0}}},
        {"PCPR", {{"F_INICIAL", "2021-10-01"}, {"F_FINAL", "2021-10-31"}}},
        {"MNDC", rows},
        {"settings", {{"MSP:DEBUGTRELM", "1"}}},
        {"balances", {{"outstanding", 1200000}, {"interest_base", 1000000}, {"im_base", 0}}},
    };
}

class QuotedOrigin : public ::testing::TestWithParam<std::size_t> {};

TEST_P(QuotedOrigin, SelectsExactlyItsOwnRows) {
    const std::size_t i = GetParam();
    const std::size_t im = (i + 1) % origins.size();
    TempFile file(case_looking_up(i, im).dump());
    const RunResult r = run_trelm({"call", file.path().string()});
    ASSERT_EQ(r.status, 0) << "origin [" << origins[i] << "]\nstderr: " << r.err;
    const json effects = json::parse(r.out);

    EXPECT_EQ(effects["sql"], json::array({statement_for(origins[i]), statement_for(origins[im])}))
        << "origin [" << origins[i] << "]";
    EXPECT_EQ(effects["prompts"], json::array()) << "origin [" << origins[i] << "]: a statement failed";

    // The i line (second entry: k, i, S) carries the origin and, as its factor, the rate taken.
    ASSERT_GE(effects["TAB_N"].size(), 2u) << r.out;
    EXPECT_EQ(effects["TAB_N"][1]["Concepto"], "I01");
    EXPECT_EQ(effects["TAB_N"][1]["Origen"], origins[i]);
    EXPECT_EQ(effects["TAB_N"][1]["Factor"].get<double>(), value_of(i)) << "origin [" << origins[i] << "]";

    // The iM rate taken shows in the conversion's trace line, before its points (none here).
    const std::string im_line = " LOC:TASA " + std::to_string(value_of(im)) + " EXPO4$ ";
    bool found = false;
    for (const auto& line : effects["RRU"]) found = found || line.get<std::string>().rfind(im_line, 0) == 0;
    EXPECT_TRUE(found) << "origin [" << origins[im] << "]: no trace line starting [" << im_line << "] in\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(Table, QuotedOrigin, ::testing::Range<std::size_t>(0, origins.size()));

} // namespace
} // namespace trelm::testing
