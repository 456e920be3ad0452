// Building the reference host's state from a case: every field in place, texts cut as an
// assignment to their field cuts them, and MNDC rows served by SQLite in date order.
#include "call/host_setup.h"

#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "host/vasdor.h"
#include "refhost/brantel_session.h"
#include "refhost/session.h"

namespace trelm::call {
namespace {

// The host state outlives a test because it sits in process-wide globals and in the thread's
// session. The reset after each test, run even when an expectation failed, keeps one case from
// leaking into the next test.
class HostSetup : public ::testing::Test {
  protected:
    void TearDown() override { reset_host_state(); }
};

TEST_F(HostSetup, PutsEveryPartOfTheCaseInPlace) {
    // FECHA_I is no calendar date on purpose: year 65535 and month 255 must come back unchanged
    // below, so neither the parser nor the record builder may reject or normalise a date.
    Case c = parse_case(R"({
      "globals": {"ANO": "2021", "MES": "10", "STRING": "PF", "NUMERO": 10, "VALORES": 500000, "TASA": 1.2},
      "MSP": {"EMPLEADO": "E-1", "N_PRESTAMO": "L-7", "AJUSTE": "2", "MONTO_T": 2400000, "VLR_K": 55,
              "CANT_1": 12, "CANT_2": 3, "DIVISOR": 1, "FECHA_K": "2021-10-15", "FECHA_I": "65535-255-31"},
      "CMP": {"Cpto_k": "K01", "TpTasa": "Moneda", "SumaPtos_i": "S", "Origen_iM": "DTF", "Tasa_S": 0.48, "Ptos_iM": 2},
      "PCPR": {"F_INICIAL": "2021-10-01", "F_FINAL": "2021-10-31"},
      "settings": {"MSP:DEBUGTRELM": "1"},
      "balances": {"outstanding": 1, "interest_base": 2, "im_base": 3}
    })");
    // put_case_state does not clear what was there, so the reset has to come first.
    reset_host_state();
    put_case_state(c);

    EXPECT_STREQ(GLO_ANO, "2021");
    EXPECT_STREQ(GLO_STRING, "PF");
    EXPECT_EQ(GLO_NUMERO, 10);
    EXPECT_EQ(GLO_VALORES, 500000.0);
    EXPECT_EQ(GLO_TASA, 1.2);

    // Packed REAL and LONG fields are copied out before comparing: a reference to one would
    // be misaligned.
    const refhost::Session& s = refhost::session();
    EXPECT_STREQ(s.msp.N_PRESTAMO, "L-7");
    EXPECT_STREQ(s.msp.AJUSTE, "2");
    EXPECT_EQ(double{s.msp.MONTO_T}, 2400000.0);
    EXPECT_EQ(double{s.msp.VLR_K}, 55.0);
    EXPECT_EQ(LONG{s.msp.CANT_2}, 3);
    EXPECT_EQ(s.msp.FECHA_K.day, 15);
    EXPECT_EQ(s.msp.FECHA_K.month, 10);
    EXPECT_EQ(DATE_year(s.msp.FECHA_K), 2021u);
    EXPECT_EQ(DATE_year(s.msp.FECHA_I), 65535u);
    EXPECT_EQ(s.msp.FECHA_I.month, 255);
    EXPECT_STREQ(s.cmp.TpTasa, "Moneda");
    EXPECT_STREQ(s.cmp.SumaPtos_i, "S");
    EXPECT_STREQ(s.cmp.Origen_iM, "DTF");
    EXPECT_EQ(double{s.cmp.Tasa_S}, 0.48);
    EXPECT_EQ(double{s.cmp.Ptos_iM}, 2.0);
    EXPECT_EQ(s.pcpr.F_FINAL.day, 31);

    refhost::BrantelSession& b = refhost::brantel_session();
    // at() throws when the key is missing, which fails the test instead of adding an empty
    // setting.
    EXPECT_EQ(b.settings.at("MSP:DEBUGTRELM"), "1");
    EXPECT_EQ(b.balances[refhost::BalanceKind::outstanding], 1.0);
    EXPECT_EQ(b.balances[refhost::BalanceKind::interest_base], 2.0);
    EXPECT_EQ(b.balances[refhost::BalanceKind::im_base], 3.0);
}

TEST_F(HostSetup, TextsAreCutToTheirFieldsCapacityInWholeCharacters) {
    // 120 one-byte characters, then 60 two-byte ones ("\xc3\x91", Ñ): a field of an odd
    // number of bytes keeps one byte less than it holds, never half a character.
    std::string two_byte;
    for (int i = 0; i < 60; ++i) two_byte += "\xc3\x91";
    // Both texts are 120 bytes long, more than the largest capacity listed below (68), so every
    // field has to cut them.
    for (const std::string& long_text : {std::string(120, 'x'), two_byte}) {
        const bool multibyte = long_text == two_byte;
        Case c;
        c.globals.ANO = c.globals.MES = c.globals.STRING = long_text;
        c.msp.EMPLEADO = c.msp.N_PRESTAMO = c.msp.AJUSTE = long_text;
        c.cmp.Cpto_k = c.cmp.Cpto_i = c.cmp.Cpto_S = c.cmp.Cpto_iM = c.cmp.TpTasa = long_text;
        c.cmp.SumaPtos_i = c.cmp.SumaPtos_iM = c.cmp.Origen_i = c.cmp.Origen_iM = long_text;
        reset_host_state();
        put_case_state(c);

        const refhost::Session& s = refhost::session();
        // One field to check: its name for the failure message, its text in the host, and the
        // bytes of text it can hold, not counting the closing NUL.
        struct Row {
            const char* field;
            const char* text;
            std::size_t holds;
        };
        const Row rows[] = {
            {"GLO_ANO", GLO_ANO, 20},         {"GLO_MES", GLO_MES, 20},           {"GLO_STRING", GLO_STRING, 20},
            {"EMPLEADO", s.msp.EMPLEADO, 20}, {"N_PRESTAMO", s.msp.N_PRESTAMO, 68}, {"AJUSTE", s.msp.AJUSTE, 20},
            {"Cpto_k", s.cmp.Cpto_k, 9},      {"Cpto_i", s.cmp.Cpto_i, 12},       {"Cpto_S", s.cmp.Cpto_S, 4},
            {"Cpto_iM", s.cmp.Cpto_iM, 15},   {"TpTasa", s.cmp.TpTasa, 10},       {"SumaPtos_i", s.cmp.SumaPtos_i, 1},
            {"SumaPtos_iM", s.cmp.SumaPtos_iM, 1}, {"Origen_i", s.cmp.Origen_i, 3}, {"Origen_iM", s.cmp.Origen_iM, 3},
        };
        for (const Row& row : rows) {
            // Integer division rounds an odd capacity down to whole two-byte characters: Cpto_k
            // holds 9 bytes, so 9 / 2 * 2 keeps 8, four characters. SumaPtos_i holds 1 and
            // therefore keeps 0, an empty text.
            const std::size_t kept = multibyte ? row.holds / 2 * 2 : row.holds;
            // Building the string reads up to the NUL, so this also fails when a full field lacks
            // its terminator.
            EXPECT_EQ(std::string(row.text), long_text.substr(0, kept)) << row.field << (multibyte ? " (two-byte characters)" : "");
        }
    }
}

TEST_F(HostSetup, ResetForgetsTheCaseBefore) {
    Case c;
    c.msp.N_PRESTAMO = "L-1";
    c.settings["MSP:DEBUGTRELM"] = "1";
    c.globals.STRING = "P";
    reset_host_state();
    put_case_state(c);
    // The queue and the journal are filled by hand, since putting this case in place is not what
    // fills them; otherwise the two checks for emptiness below would prove nothing.
    refhost::queue().push_back(TAB_N_Entry{});
    refhost::session().journal.statements.push_back("SELECT 1");
    reset_host_state();
    put_case_state(Case{});
    EXPECT_STREQ(refhost::session().msp.N_PRESTAMO, "");
    EXPECT_STREQ(GLO_STRING, "");
    EXPECT_TRUE(refhost::queue().empty());
    EXPECT_TRUE(refhost::session().journal.statements.empty());
    EXPECT_TRUE(refhost::brantel_session().settings.empty());
}

TEST_F(HostSetup, ResetToACaseHoldsExactlyItsSettings) {
    using Settings = std::map<std::string, std::string>;
    struct Pair {
        Settings held; // what the host holds from the call before
        Settings given;
    };
    // In order: the same settings, one too many held, one missing, the same key with another
    // value, none held before, and none wanted after. A comparison that looked only at keys, or
    // only in one direction, would fail one of these.
    const Pair pairs[] = {
        {{{"MSP:DEBUGTRELM", "1"}}, {{"MSP:DEBUGTRELM", "1"}}},
        {{{"MSP:DEBUGTRELM", "1"}, {"X", "y"}}, {{"MSP:DEBUGTRELM", "1"}}},
        {{{"MSP:DEBUGTRELM", "1"}}, {{"MSP:DEBUGTRELM", "1"}, {"X", "y"}}},
        {{{"MSP:DEBUGTRELM", "1"}}, {{"MSP:DEBUGTRELM", "0"}}},
        {{}, {{"MSP:DEBUGTRELM", "1"}}},
        {{{"MSP:DEBUGTRELM", "1"}}, {}},
    };
    // Nothing resets the host between pairs, so the first reset_to_case also starts from what the
    // previous pair left behind.
    for (const Pair& pair : pairs) {
        Case c;
        c.msp.N_PRESTAMO = "L-1";
        c.settings = pair.held;
        reset_to_case(c);
        // A request left by the earlier call must vanish even when the settings are equal and stay
        // in place. The change from L-1 to L-2 shows likewise that the records are still replaced.
        refhost::brantel_session().requests.push_back(refhost::BalanceRequest{refhost::BalanceKind::outstanding, "L-1", "K"});
        c.settings = pair.given;
        c.msp.N_PRESTAMO = "L-2";
        reset_to_case(c);
        const refhost::BrantelSession& b = refhost::brantel_session();
        EXPECT_EQ(b.settings, pair.given);
        EXPECT_TRUE(b.requests.empty());
        EXPECT_STREQ(refhost::session().msp.N_PRESTAMO, "L-2");
    }
}

// Reads every row a statement delivers as "ORIGEN FECHA VALOR_1".
std::vector<std::string> rows_of(refhost::IndexBackend& backend, const std::string& statement) {
    std::string error;
    auto cursor = backend.run(statement, error);
    // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
    // value; the return below then keeps a null cursor from being used.
    EXPECT_TRUE(cursor) << statement << ": " << error;
    std::vector<std::string> out;
    if (!cursor) return out;
    MNDC_Record row{};
    // The loop ends on false whatever the cause, so the error text is checked afterwards to tell
    // the end of the rows from a failure. One record is reused, hence each row is turned into text
    // before the next is read.
    while (cursor->next(row, error))
        out.push_back(std::to_string(DATE_year(row.FECHA)) + "-" + std::to_string(row.FECHA.month) + "-" +
                      std::to_string(row.FECHA.day) + " " + std::to_string(row.VALOR_1));
    EXPECT_EQ(error, "") << statement;
    return out;
}

TEST_F(HostSetup, MndcRowsComeBackByDateAndOriginOnly) {
    // The UVR rows are given as 3, 1, 2 by VALOR_1 and must come back as 1, 2, 3. September 30
    // against October 1 also catches dates compared as unpadded text, where "2021-10-1" sorts
    // before "2021-9-30". The DTF row shares a date with a UVR row, so only the origin can keep it
    // out.
    std::vector<CaseMndcRow> rows = {
        {"UVR", DATE_make(2021, 10, 15), 3, 0}, {"DTF", DATE_make(2021, 10, 1), 9, 0},
        {"UVR", DATE_make(2021, 9, 30), 1, 0},  {"UVR", DATE_make(2021, 10, 1), 2, 0},
    };
    CaseIndex index(rows);
    EXPECT_EQ(rows_of(index.backend(), "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'UVR' ORDER BY MNDC.FECHA"),
              (std::vector<std::string>{"2021-9-30 1.000000", "2021-10-1 2.000000", "2021-10-15 3.000000"}));
    // An origin without rows is a successful, empty result, unlike the missing table in the next
    // test.
    EXPECT_EQ(rows_of(index.backend(), "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'IPC' ORDER BY MNDC.FECHA"),
              std::vector<std::string>{});
}

TEST_F(HostSetup, NullMndcHasNoTableSoEveryStatementFails) {
    CaseIndex index(std::nullopt);
    std::string error;
    EXPECT_EQ(index.backend().run("SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'UVR' ORDER BY MNDC.FECHA", error), nullptr);
    EXPECT_NE(error.find("no such table"), std::string::npos) << error;
}


} // namespace
} // namespace trelm::call
