// Reading case files: what a good case turns into, and a table of malformed cases, each of
// which must name its key both from parse_case() and through the real `trelm call` (exit 2,
// nothing printed, no module loaded).
#include "call/case_file.h"

#include <gtest/gtest.h>

#include "testing/tool_runner.h"

namespace trelm::call {
namespace {

using trelm::testing::run_trelm;
using trelm::testing::TempFile;

bool same_date(DATE a, DATE b) { return DATE_compare(a, b) == 0 && a.day == b.day; }

TEST(CaseFile, ReadsEveryFieldKeepingTextsAsGiven) {
    const Case c = parse_case(R"({
      "globals": {"ANO": "2021", "MES": " 5", "STRING": "P F ", "NUMERO": -2147483648, "VALORES": 500000.25, "TASA": 1},
      "MSP": {"EMPLEADO": " E-1 ", "N_PRESTAMO": "L-7", "AJUSTE": "1.5", "MONTO_T": 2400000, "VLR_K": -3.5,
              "CANT_1": 2147483647, "CANT_2": 5, "DIVISOR": 2, "FECHA_K": "2021-02-31", "FECHA_I": "5-1-002"},
      "CMP": {"Cpto_k": "K01", "Cpto_i": "I01", "Cpto_S": "S01", "Cpto_iM": "M01", "TpTasa": "Moneda ",
              "SumaPtos_i": "S", "SumaPtos_iM": "s", "Origen_i": "O'R", "Origen_iM": "DTF",
              "Tasa_i": 1.5, "Tasa_S": 0.48, "Ptos_i": 3, "Ptos_iM": 2, "Tasa_iM": 24},
      "PCPR": {"F_INICIAL": "2021-10-01", "F_FINAL": "65535-255-255"},
      "MNDC": [{"ORIGEN": "UVR", "FECHA": "2021-10-01", "VALOR_1": 1.2, "VALOR_2": 1.15}, {"ORIGEN": "DTF"}],
      "settings": {"MSP:DEBUGTRELM": "1", "other": ""},
      "balances": {"outstanding": 1200000, "interest_base": 1000000, "im_base": 500000}
    })");
    EXPECT_EQ(c.globals.MES, " 5");
    EXPECT_EQ(c.globals.STRING, "P F ");
    EXPECT_EQ(c.globals.NUMERO, INT32_MIN);
    EXPECT_EQ(c.globals.VALORES, 500000.25);
    EXPECT_EQ(c.globals.TASA, 1.0);
    EXPECT_EQ(c.msp.EMPLEADO, " E-1 ");
    EXPECT_EQ(c.msp.AJUSTE, "1.5");
    EXPECT_EQ(c.msp.VLR_K, -3.5);
    EXPECT_EQ(c.msp.CANT_1, INT32_MAX);
    EXPECT_EQ(c.msp.DIVISOR, 2);
    EXPECT_TRUE(same_date(c.msp.FECHA_K, DATE_make(2021, 2, 31))); // kept unchecked
    EXPECT_TRUE(same_date(c.msp.FECHA_I, DATE_make(5, 1, 2)));
    EXPECT_EQ(c.cmp.TpTasa, "Moneda ");
    EXPECT_EQ(c.cmp.Origen_i, "O'R");
    EXPECT_EQ(c.cmp.SumaPtos_iM, "s");
    EXPECT_EQ(c.cmp.Tasa_iM, 24.0);
    EXPECT_TRUE(same_date(c.pcpr.F_FINAL, DATE_make(65535, 255, 255)));
    ASSERT_TRUE(c.mndc.has_value());
    ASSERT_EQ(c.mndc->size(), 2u);
    EXPECT_EQ((*c.mndc)[0].ORIGEN, "UVR");
    EXPECT_EQ((*c.mndc)[0].VALOR_2, 1.15);
    EXPECT_EQ((*c.mndc)[1].ORIGEN, "DTF"); // a row's fields left out are zero
    EXPECT_TRUE(same_date((*c.mndc)[1].FECHA, DATE_make(0, 0, 0)));
    EXPECT_EQ(c.settings.at("MSP:DEBUGTRELM"), "1");
    EXPECT_EQ(c.settings.at("other"), "");
    EXPECT_EQ(c.balances.interest_base, 1000000.0);
    EXPECT_EQ(c.balances.im_base, 500000.0);
}

TEST(CaseFile, LeftOutPartsAreZeroAndNullMndcMeansNoTable) {
    const Case empty = parse_case("{}");
    EXPECT_EQ(empty.msp.N_PRESTAMO, "");
    EXPECT_EQ(empty.msp.CANT_1, 0);
    EXPECT_TRUE(same_date(empty.pcpr.F_INICIAL, DATE_make(0, 0, 0)));
    ASSERT_TRUE(empty.mndc.has_value()); // left out: an empty table
    EXPECT_TRUE(empty.mndc->empty());
    EXPECT_TRUE(empty.settings.empty());

    EXPECT_FALSE(parse_case(R"({"MNDC": null})").mndc.has_value());
}

TEST(CaseFile, DatesTakeAnyNumberOfDigitsWithinTheByteRanges) {
    struct Row {
        const char* text;
        bool valid;
    };
    const Row rows[] = {
        {"0000-00-00", true}, {"2021-5-1", true},   {"002021-010-001", true}, {"65535-255-255", true},
        {"65536-1-1", false}, {"2021-256-1", false}, {"2021-1-256", false},    {"2021-10", false},
        {"2021-10-01-", false}, {"-2021-10-01", false}, {"2021--01", false},   {"2021/10/01", false},
        {" 2021-10-01", false}, {"2021-10-01 ", false}, {"+2021-10-01", false}, {"", false},
        {"99999999999999999999999-1-1", false},
    };
    // The host's own rule (refhost::parse_host_date), wherever a case holds a date.
    for (const Row& row : rows) {
        const std::string text = std::string(R"({"MSP": {"FECHA_K": ")") + row.text + R"("}})";
        bool read = true;
        try {
            parse_case(text);
        } catch (const CaseError& e) {
            read = false;
            EXPECT_EQ(e.key(), "MSP.FECHA_K") << e.what();
        }
        EXPECT_EQ(read, row.valid) << "date text: " << row.text;
    }
}

TEST(CaseFile, DeepNestingIsRejectedWithoutBuildingIt) {
    // Far deeper than any case: printing or walking such a value would exhaust the stack.
    const std::string deep = R"({"MNDC": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    try {
        parse_case(deep);
        FAIL() << "accepted a value nested 100000 levels deep";
    } catch (const CaseError& e) {
        EXPECT_EQ(e.key().rfind("MNDC[0][0]", 0), 0u) << e.key();
        EXPECT_NE(std::string(e.what()).find("nested more than"), std::string::npos) << e.what();
    }
}

// A malformed case, the key its message must name, and a piece of what it must say.
struct Malformed {
    const char* json;
    const char* key;
    const char* says;
};

const Malformed malformed_cases[] = {
    {"this is not JSON", "", "not a JSON text"},
    {"", "", "not a JSON text"},
    {"[]", "", "expected a JSON object"},
    {R"({"MSP": {"MONTO_T": 1e400}})", "MSP.MONTO_T", "number overflow"},
    {R"({"MSP": {"CANT_1": 12 "CANT_2": 1}})", "MSP.CANT_1", "not a JSON text"},
    {R"({"loans": {}})", "loans", "unknown key"},
    {R"({"globals": null})", "globals", "expected an object"},
    {R"({"globals": {"ANO": 2021}})", "globals.ANO", "expected a text"},
    {R"({"globals": {"NUMERO": "3"}})", "globals.NUMERO", "expected an integer within 32 bits"},
    {R"({"globals": {"YEAR": "2021"}})", "globals.YEAR", "unknown key"},
    {R"({"MSP": {"CANT_1": 4294967296}})", "MSP.CANT_1", "expected an integer within 32 bits, got 4294967296"},
    {R"({"MSP": {"CANT_2": 2147483648}})", "MSP.CANT_2", "expected an integer within 32 bits, got 2147483648"},
    {R"({"MSP": {"CANT_2": -2147483649}})", "MSP.CANT_2", "expected an integer within 32 bits"},
    {R"({"MSP": {"DIVISOR": 1.5}})", "MSP.DIVISOR", "expected an integer within 32 bits, got 1.5"},
    {R"({"MSP": {"MONTO_T": "100"}})", "MSP.MONTO_T", "expected a number"},
    {R"({"MSP": {"VLR_K": true}})", "MSP.VLR_K", "expected a number"},
    {R"({"MSP": {"FECHA_K": "2021-10-400"}})", "MSP.FECHA_K", "expected a date"},
    {R"({"MSP": {"FECHA_I": 20211001}})", "MSP.FECHA_I", "expected a date"},
    {R"({"MSP": {"N_PRESTAMO": "L\u00007"}})", "MSP.N_PRESTAMO", "without NUL"},
    {R"({"MSP": {"CANT_1": 1, "CANT_1": 2}})", "MSP.CANT_1", "more than once"},
    {R"({"CMP": {"Tasa_x": 1}})", "CMP.Tasa_x", "unknown key"},
    {R"({"CMP": {"Origen_i": ["UVR"]}})", "CMP.Origen_i", "expected a text"},
    {R"({"PCPR": {"F_FINAL": "2021-10"}})", "PCPR.F_FINAL", "expected a date"},
    {R"({"MNDC": {}})", "MNDC", "expected an array of rows or null"},
    {R"({"MNDC": [5]})", "MNDC[0]", "expected an object"},
    {R"({"MNDC": [{}, {"VALUE": 1}]})", "MNDC[1].VALUE", "unknown key"},
    {R"({"MNDC": [{"FECHA": "2021-10-01"}, {"FECHA": "2021-1x-01"}]})", "MNDC[1].FECHA", "expected a date"},
    {R"({"MNDC": [{}, {"ORIGEN": "A", "ORIGEN": "B"}]})", "MNDC[1].ORIGEN", "more than once"},
    {R"({"settings": {"MSP:DEBUGTRELM": 1}})", "settings.MSP:DEBUGTRELM", "expected a text"},
    {R"({"settings": []})", "settings", "expected an object"},
    {R"({"balances": {"outstanding": null}})", "balances.outstanding", "expected a number"},
    {R"({"balances": {"due": 1}})", "balances.due", "unknown key"},
};

class MalformedCase : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedCase, ParseNamesTheKey) {
    const Malformed& m = GetParam();
    try {
        parse_case(m.json);
        FAIL() << "accepted: " << m.json;
    } catch (const CaseError& e) {
        EXPECT_EQ(e.key(), m.key) << "case: " << m.json;
        EXPECT_NE(std::string(e.what()).find(m.says), std::string::npos) << "case: " << m.json << "\nmessage: " << e.what();
        if (*m.key) {
            EXPECT_EQ(std::string(e.what()).rfind(std::string(m.key) + ": ", 0), 0u) << e.what();
        }
    }
}

TEST_P(MalformedCase, ToolExitsTwoNamingTheKeyWithoutCalling) {
    const Malformed& m = GetParam();
    TempFile file(m.json);
    // A module path that cannot load: had the tool got as far as loading it, it would exit 1.
    const auto r = run_trelm({"call", file.path().string(), "--module", "/nonexistent/libtrelm.so"});
    EXPECT_EQ(r.status, 2) << "case: " << m.json << "\nstderr: " << r.err;
    EXPECT_EQ(r.out, "") << "case: " << m.json;
    const std::string named = *m.key ? std::string(m.key) + ": " : std::string(m.says);
    EXPECT_NE(r.err.find(named), std::string::npos) << "case: " << m.json << "\nstderr: " << r.err;
    EXPECT_NE(r.err.find(file.path().string()), std::string::npos) << "the message names the file: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedCase, ::testing::ValuesIn(malformed_cases));

} // namespace
} // namespace trelm::call
