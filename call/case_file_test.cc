// Reading case files: what a good case turns into, and a table of malformed cases, each of
// which must name its key (tests/call_command_test.cc reads the same table through `trelm call`).
#include "call/case_file.h"

#include <gtest/gtest.h>

#include "testing/malformed_cases.h"

namespace trelm::call {
namespace {

using trelm::testing::Malformed;
using trelm::testing::malformed_cases;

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

INSTANTIATE_TEST_SUITE_P(Table, MalformedCase, ::testing::ValuesIn(malformed_cases));

} // namespace
} // namespace trelm::call
