// The routines of the calculation against the reference host, with the index table in an
// in-memory SQLite database. Expected values come from the payroll rules the code implements:
// the 30/360 day count, the installment count, the index lookup by period month, the rate
// rules and the iM conversion from a yearly rate payable quarterly in advance.
#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calc/text.h"
#include "calc/work_area.h"
#include "host/module.h"
#include "refhost/brantel_session.h"
#include "refhost/session.h"
#include "refhost/sqlite_index.h"
#include "refhost/sqlite_mndc.h"

namespace trelm::calc {
namespace {

using refhost::assign_text;
using refhost::BalanceKind;

// Checks the loan calculation both whole, through TRELM(), and routine by routine. SetUp fills the
// host's shared session records with one ordinary loan, and a test changes only the inputs it is
// about. It then runs TRELM() or calls a routine on a bound WorkArea, and reads results from the
// queue, the journal, the balance requests or the work area. Host state is global, so it is reset
// before each test, and tests that loop over cases must also clear whatever they count or compare.
class Calc : public ::testing::Test {
  protected:
    void SetUp() override {
        refhost::reset_globals();
        refhost::session().reset();
        refhost::brantel_session().reset();
        // A fatal failure here leaves SetUp at once and the test body does not run, but TearDown
        // still does. That works because db_ and index_ start out null.
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        refhost::create_mndc_table(db_);
        index_ = std::make_unique<refhost::SqliteIndex>(db_);
        // The session gets a plain pointer while the fixture keeps ownership, so index_ has to
        // outlive each statement the host runs.
        refhost::session().index = index_.get();
        refhost::session().on_prompt = [](std::string_view) {}; // kept in the journal only

        // The bounds cover October only, so the March loan dates set below fall outside them: no
        // proration happens, and the factors stay 1 unless a test moves the dates or the period.
        period("2021", "10", DATE_make(2021, 10, 1), DATE_make(2021, 10, 31));
        MSP_Record& m = msp();
        assign_text(m.EMPLEADO, "E-1");
        assign_text(m.N_PRESTAMO, "L-7");
        assign_text(m.AJUSTE, "0");
        // Twice the outstanding balance, so the two cannot be confused in a result: the k line is
        // 1200000 / 12 = 100000, where this amount would give 200000.
        m.MONTO_T = 2400000;
        // A marker no calculation here produces. Tests that expect the loan row to be left alone
        // check that 55 is still there.
        m.VLR_K = 55;
        // With CANT_2 left at its reset value, a divisor of 1 and an adjustment of 0, this gives
        // 12 installments.
        m.CANT_1 = 12;
        m.DIVISOR = 1;
        m.FECHA_K = m.FECHA_I = DATE_make(2021, 3, 15);
        CMP_Record& c = cmp();
        assign_text(c.Cpto_k, "K01");
        assign_text(c.Cpto_i, "I01");
        assign_text(c.Cpto_S, "S01");
        assign_text(c.Cpto_iM, "M01");
        assign_text(c.TpTasa, "Fija");
        assign_text(c.Origen_i, "UVR");
        assign_text(c.Origen_iM, "DTF");
        c.Tasa_i = 1.5;
        c.Tasa_S = 0.48;
        balances(1200000, 1200000, 0);
    }

    void TearDown() override {
        refhost::session().reset(); // drops the last statement's cursor before its database closes
        // The index works on db_, so it goes before the handle is closed; sqlite3_close refuses
        // with SQLITE_BUSY while a prepared statement is still open.
        index_.reset();
        sqlite3_close(db_);
    }

    static MSP_Record& msp() { return refhost::session().msp; }
    static CMP_Record& cmp() { return refhost::session().cmp; }
    // Read by value: the field is unaligned in the packed record, so no reference may bind to it.
    static double vlr_k() { return refhost::session().msp.VLR_K; }
    static refhost::Journal& journal() { return refhost::session().journal; }

    // Sets the period's year and month texts apart from its date bounds. The two need not agree:
    // the bounds decide whether a date is prorated, the texts enter the day count and the index
    // lookup. Several tests widen the bounds to reach dates outside the month.
    static void period(const char* year, const char* month, DATE first, DATE last) {
        assign_text(GLO_ANO, year);
        assign_text(GLO_MES, month);
        refhost::session().pcpr.F_INICIAL = first;
        refhost::session().pcpr.F_FINAL = last;
    }
    // The first character is the process type, which TRELM shows in its opening trace line. A test
    // that calls a routine directly sets loc_tpProceso or loc_tpFuente in the work area itself.
    static void run_codes(const char* codes) { assign_text(GLO_STRING, codes); }
    // Takes effect through TRELM(). Tests that call a rate routine directly set loc_Traza instead.
    static void trace_switch(const char* value) { refhost::brantel_session().settings["MSP:DEBUGTRELM"] = value; }
    static void balances(double outstanding, double interest_base, double im_base) {
        auto& b = refhost::brantel_session().balances;
        b[BalanceKind::outstanding] = outstanding;
        b[BalanceKind::interest_base] = interest_base;
        b[BalanceKind::im_base] = im_base;
    }
    // Moves the loan from the fixture's fixed rate to the index. Without this, neither rate issues
    // an MNDC statement.
    static void index_linked() { assign_text(cmp().TpTasa, "Moneda"); }
    // v1 is the value an ordinary run takes and v2 the one process type P takes, so v2 matters
    // only to tests that look rates up with P.
    void index_row(const char* origin, DATE date, double v1, double v2 = 0.0) {
        refhost::insert_mndc_row(db_, origin, date, v1, v2);
    }

    // Needed before calling a routine directly, since the routines reach the host records through
    // w.host. The check is EXPECT because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    static std::unique_ptr<WorkArea> bound_work_area() {
        auto w = std::make_unique<WorkArea>();
        EXPECT_TRUE(w->host.bind());
        return w;
    }

    // Journal records are padded to the full width of RRU.LINEA; trimming lets the expected lines
    // be written without the padding. Tests about the width itself read journal().trace instead.
    static std::vector<std::string> trace() {
        std::vector<std::string> lines;
        for (const std::string& line : journal().trace) lines.emplace_back(trim_trailing(line));
        return lines;
    }

    // The defaulted comparison is exact on the doubles. Expected values that do not come out round
    // are therefore written as the same products, in the same order, as the calculation forms
    // them: 1200000 * 0.0004 * factor, not a rounded decimal.
    struct Entry {
        std::string concept_code;
        double value;
        std::string origin;
        double factor;
        bool operator==(const Entry&) const = default;
    };
    static std::vector<Entry> entries() {
        std::vector<Entry> out;
        for (const TAB_N_Entry& e : refhost::queue()) {
            out.push_back({std::string(field_text(e.Concepto)), e.Valor, std::string(field_text(e.Origen)), e.Factor});
        }
        return out;
    }
    // Keeps the order of the requests, so a test can check which balances were asked for, when,
    // and that a stopped run asked for none.
    static std::vector<BalanceKind> balance_requests() {
        std::vector<BalanceKind> kinds;
        for (const auto& r : refhost::brantel_session().requests) kinds.push_back(r.kind);
        return kinds;
    }

    sqlite3* db_ = nullptr;
    std::unique_ptr<refhost::SqliteIndex> index_;
};

TEST_F(Calc, TypicalCallPostsThreeLinesAndRewritesTheLoan) {
    trace_switch("1");
    TRELM();

    // k is 1200000 / 12; i is 1200000 * 1.5 / 100; S is 1200000 * 0.48 / 1200. No iM line is
    // expected, and its base is not even requested below.
    const std::vector<Entry> expected = {
        {"K01", 100000, "", 0}, {"I01", 18000, "UVR", 1.5}, {"S01", 480, "", 0.48}};
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(vlr_k(), 100000);
    EXPECT_EQ(journal().rewrites, 1);
    EXPECT_TRUE(journal().statements.empty());
    EXPECT_EQ(balance_requests(), (std::vector{BalanceKind::outstanding, BalanceKind::interest_base}));
    for (const auto& r : refhost::brantel_session().requests) {
        EXPECT_EQ(r.loan, "L-7");
        // The interest base is requested under the k concept too, not under I01.
        EXPECT_EQ(r.concept_code, "K01");
    }
    const std::vector<std::string> expected_trace = {
        " INICIA TRELM L-7 EMPLEADO E-1 loc:tpProceso   Ano 2021 Mes 10",
        " fACTOR$ 1 dIAS$ 0 fACTORi$ 1 dIASI$ 0",
        " SldTtl$ 1200000 MSP:N_PRESTAMO L-7 n_r_k$ 12 NroCuotasC$ 0",
        " SldTtl$ 1200000 n_r_k$ 12 MSP:MONTO_T 2400000 VlrT$ 100000 Vlr$ 100000 CMP:Cpto_k K01",
        " SldTtl$ 1200000 wiNT 1.5 wFact$ 0.015 Vlr$ 18000 CMP:Cpto_i I01 SldInt$ 1200000",
        " SldTtl$ 1200000 wFact 0.48 wFact$ 0.0004 Vlr$ 480 CMP:Cpto_S S01",
    };
    EXPECT_EQ(trace(), expected_trace);
}

TEST_F(Calc, DayCountProratesDatesInsideThePeriod) {
    struct Case {
        DATE date;
        const char* year;
        const char* month;
        double days;
        double factor;
    };
    // Worked cases: 20 September against October is 30 + 10 + 1 = 41; 31 December 2020 against
    // January 2021 is 360 - 330 - 1 + 1 = 30; year 2021.5 adds half of 360 to 16, giving 196. The
    // fraction and the 17-digit year take the decimal path, while the 15-digit globals still fit
    // the 64-bit one, so both paths are covered at their border.
    const Case cases[] = {
        {DATE_make(2021, 10, 1), "2021", "10", 30, 1.0},
        {DATE_make(2021, 10, 15), "2021", "10", 16, 0.5333333333333333},
        {DATE_make(2021, 10, 30), "2021", "10", 1, 0.03333333333333333},
        {DATE_make(2021, 10, 31), "2021", "10", 0, 0.0},
        {DATE_make(2021, 9, 20), "2021", "10", 41, 1.3666666666666667},
        {DATE_make(2020, 12, 31), "2021", "1", 30, 1.0},
        {DATE_make(2021, 2, 28), "2021", "2", 3, 0.1},
        {DATE_make(2021, 2, 1), "2021", "02", 30, 1.0},
        {DATE_make(2021, 11, 5), "2021", "10", -4, -0.13333333333333333},
        {DATE_make(2021, 10, 15), "2021.5", "10", 196, 196.0 / 30.0}, // decimal globals count exactly
        {DATE_make(2021, 10, 15), "10000000000000000", "10", 3599999999999272456.0, 3599999999999272456.0 / 30.0},
        {DATE_make(2021, 10, 15), "999999999999999", "-999999999999999", 329999999999271826.0, 329999999999271826.0 / 30.0},
    };
    for (const Case& c : cases) {
        // Bounds far wider than the month let the dates of the whole table through, including
        // those that give counts above 30 or below 0.
        period(c.year, c.month, DATE_make(2020, 1, 1), DATE_make(2022, 12, 31));
        msp().FECHA_K = c.date;
        msp().FECHA_I = DATE_make(2019, 1, 1); // outside the bounds: untouched
        auto w = bound_work_area();
        // ProrrateaDias writes nothing for a date outside the bounds, so the neutral factor has to
        // be in place beforehand, as the FECHA_I checks below rely on.
        w->fACTOR = w->fACTORi = 1.0;
        ProrrateaDias(*w);
        EXPECT_EQ(w->dIAS, c.days) << "date " << DATE_year(c.date) << "-" << int(c.date.month) << "-" << int(c.date.day);
        EXPECT_EQ(w->fACTOR, c.factor) << "date " << DATE_year(c.date) << "-" << int(c.date.month) << "-" << int(c.date.day);
        EXPECT_EQ(w->dIASI, 0.0);
        EXPECT_EQ(w->fACTORi, 1.0);
    }
}

TEST_F(Calc, DayCountBoundsBelongToThePeriod) {
    struct Case {
        DATE date;
        bool prorated;
    };
    // Both end days count as inside; the day before and the day after do not.
    const Case cases[] = {
        {DATE_make(2021, 10, 1), true}, {DATE_make(2021, 10, 31), true},
        {DATE_make(2021, 9, 30), false}, {DATE_make(2021, 11, 1), false},
    };
    for (const Case& c : cases) {
        msp().FECHA_I = c.date;
        auto w = bound_work_area();
        w->fACTOR = w->fACTORi = 1.0;
        ProrrateaDias(*w);
        // Neither half of the test is enough alone. The 1st gives 30 days and a factor of 1.0,
        // which looks untouched by its factor; the 31st gives 0 days, which looks untouched by its
        // count.
        EXPECT_EQ(w->fACTORi != 1.0 || w->dIASI != 0.0, c.prorated) << "day " << int(c.date.day);
    }
}

TEST_F(Calc, LoanStartingInsideThePeriodProratesItsLines) {
    msp().FECHA_K = DATE_make(2021, 10, 15); // 16 days: k and S lines
    msp().FECHA_I = DATE_make(2021, 10, 31); // 0 days: no i line
    trace_switch("1");
    TRELM();
    // The 15th gives (30 - 15) + 1 = 16 days. The k and S lines shrink by this factor, while the
    // 31st makes the i factor 0, and a line of value 0 is not posted.
    const double factor = 16.0 / 30.0;
    const std::vector<Entry> expected = {{"K01", 100000 * factor, "", 0}, {"S01", 1200000 * 0.0004 * factor, "", 0.48}};
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(trace().at(1), " fACTOR$ 0.5333333333333333 dIAS$ 16 fACTORi$ 0 dIASI$ 0");
    EXPECT_NEAR(vlr_k(), 53333.333333333336, 1e-9);
}

TEST_F(Calc, InstallmentCountFromTheLoanRow) {
    struct Case {
        LONG cant_1, cant_2, divisor;
        const char* ajuste;
        double count;
    };
    // The count is (CANT_1 - CANT_2) / DIVISOR - AJUSTE, so 24, 5 and 2 give 9.5. A difference of
    // zero or less, or a zero divisor, counts as 1 before the adjustment is taken off: 10 - 10
    // with adjustment 1 ends at 0, not -1. An adjustment that is not a number counts as 0.
    const Case cases[] = {
        {12, 0, 1, "0", 12},   {24, 5, 2, "0", 9.5}, {12, 0, 1, "2", 10},   {10, 10, 1, "0", 1},
        {8, 10, 1, "0", 1},    {10, 10, 1, "1", 0},  {12, 0, 1, "-1", 13},  {12, 0, 0, "0", 1},
        {12, 0, 1, "abc", 12}, {12, 0, 1, "", 12},   {12, 0, 1, " 0.5 ", 11.5},
        {INT32_MAX, INT32_MIN, 1, "0", 4294967295.0}, // the difference does not wrap around
    };
    for (const Case& c : cases) {
        msp().CANT_1 = c.cant_1;
        msp().CANT_2 = c.cant_2;
        msp().DIVISOR = c.divisor;
        assign_text(msp().AJUSTE, c.ajuste);
        auto w = bound_work_area();
        CuotasSaldo(*w);
        EXPECT_EQ(w->n_r_k, c.count) << c.cant_1 << " - " << c.cant_2 << " / " << c.divisor << " adj " << c.ajuste;
        // The same call also fetches the outstanding balance, whatever the count turns out to be.
        EXPECT_EQ(w->SldTtl, 1200000);
    }
}

TEST_F(Calc, IndexLookupTakesTheFirstRowOfThePeriodMonth) {
    index_row("UVR", DATE_make(2021, 4, 30), 1.10, 1.05);
    index_row("UVR", DATE_make(2021, 5, 1), 1.20, 1.15);
    index_row("UVR", DATE_make(2021, 5, 15), 1.25, 1.22);
    index_row("UVR", DATE_make(2021, 6, 1), 1.30, 1.28);
    index_row("DTF", DATE_make(2021, 5, 2), 9.0, 9.0); // another origin never matches
    struct Case {
        const char* year;
        const char* month;
        const char* codes;
        double expected; // -1: nothing taken, the default stands
    };
    // Two May rows match and the earlier, 1.20, wins. Month "05" equals "5", since periods are
    // compared as numbers, and year "21" is not read as 2021. March lies before the stored rows
    // and July after them; both leave the default.
    const Case cases[] = {
        {"2021", "5", "", 1.20}, {"2021", "05", "X", 1.20}, {"2021", "5", "P", 1.15}, {"2021", "5", "p", 1.15},
        {"2021", "7", "", -1},   {"2021", "3", "", -1},     {"21", "5", "", -1},
    };
    for (const Case& c : cases) {
        period(c.year, c.month, DATE_make(2021, 1, 1), DATE_make(2021, 12, 31));
        run_codes(c.codes);
        auto w = bound_work_area();
        w->loc_tpProceso = *c.codes ? c.codes[0] : ' ';
        // Stored rates here are positive, so -1 can only mean that the lookup took nothing.
        w->LOC_TASA = -1;
        BuscaIndice(*w, cmp().Origen_i);
        EXPECT_EQ(w->LOC_TASA, c.expected) << c.year << "-" << c.month << " codes \"" << c.codes << "\"";
        EXPECT_STREQ(w->loc_SQL, "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'UVR' ORDER BY MNDC.FECHA");
    }
    EXPECT_EQ(journal().statements.back(), "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'UVR' ORDER BY MNDC.FECHA");
    // Finding no row for the month is an ordinary outcome; the stop prompt is kept for a statement
    // that fails.
    EXPECT_TRUE(journal().prompts.empty());
}

TEST_F(Calc, IndexLookupComparesPeriodNumbersAtTheEdgesOfTheirRange) {
    // Ordered by the stored date text as the statement asks: 0000-00-01, 2021-05-01,
    // 2021-150-01, 65535-255-01 (period numbers 0, 202105, 2021150, 65535255).
    index_row("UVR", DATE_make(0, 0, 1), 0.5);
    index_row("UVR", DATE_make(2021, 5, 1), 1.2);
    index_row("UVR", DATE_make(2021, 150, 1), 3.3);
    index_row("UVR", DATE_make(65535, 255, 1), 4.4);
    struct Case {
        const char* year;
        const char* month;
        double sought;
        double expected;  // -1: nothing taken, the default stands
        double last_read; // PrdFila: the period number of the last row read
    };
    // The period number is the year's digits followed by the month in at least two digits, not
    // year * 100 + month: 2021 and 150 give 2021150 (not 2171), and -5 and 1 give -501 (not -499).
    // Reading stops at the first row equal to or above the number sought, so 202106 reads on to
    // 2021150 and no further, while the 20-digit year runs through to the last row.
    const Case cases[] = {
        {"0", "0", 0, 0.5, 0},
        {"-5", "1", -501, -1, 0},
        {"2021", "150", 2021150, 3.3, 2021150},
        {"2021", "6", 202106, -1, 2021150},
        {"65535", "255", 65535255, 4.4, 65535255},
        {"99999999999999999999", "1", 9999999999999999999901.0, -1, 65535255},
    };
    for (const Case& c : cases) {
        period(c.year, c.month, DATE_make(2021, 1, 1), DATE_make(2021, 12, 31));
        auto w = bound_work_area();
        w->LOC_TASA = -1;
        // No stored row has a negative period number, so -7 shows whether a row was read at all.
        w->PrdFila = -7;
        BuscaIndice(*w, cmp().Origen_i);
        EXPECT_EQ(w->PrdBusca, c.sought) << c.year << "-" << c.month;
        EXPECT_EQ(w->LOC_TASA, c.expected) << c.year << "-" << c.month;
        EXPECT_EQ(w->PrdFila, c.last_read) << c.year << "-" << c.month;
    }
    assign_text(cmp().Origen_i, "ZZZ"); // no rows: PrdFila keeps what it held
    auto w = bound_work_area();
    w->PrdFila = -7;
    BuscaIndice(*w, cmp().Origen_i);
    EXPECT_EQ(w->PrdFila, -7);
}

TEST_F(Calc, IndexLookupSkipsDecemberForAJanuaryPeriod) {
    index_row("UVR", DATE_make(2020, 12, 31), 7.0);
    index_row("UVR", DATE_make(2021, 1, 4), 0.0); // a matching 0 is taken like any value
    period("2021", "1", DATE_make(2021, 1, 1), DATE_make(2021, 1, 31));
    auto w = bound_work_area();
    // Any value but 0 will do: it shows that the 0 of the January row was really taken. The
    // December row is passed over because 202012 is below 202101, though its month alone is
    // higher.
    w->LOC_TASA = 5;
    BuscaIndice(*w, cmp().Origen_i);
    EXPECT_EQ(w->LOC_TASA, 0.0);
}

TEST_F(Calc, OriginHoldingQuotesSelectsExactlyItsOwnRows) {
    index_row("O'R", DATE_make(2021, 10, 1), 2.5);
    index_row("O", DATE_make(2021, 10, 1), 9.0);
    // Decoys for a literal that ends early or is put together wrongly. The quote inside the origin
    // must be doubled in the statement, as SQL asks, so that only the O'R row is selected.
    index_row("' O", DATE_make(2021, 10, 1), 8.0);
    assign_text(cmp().Origen_i, "O'R");
    auto w = bound_work_area();
    BuscaIndice(*w, cmp().Origen_i);
    EXPECT_EQ(w->LOC_TASA, 2.5);
    EXPECT_STREQ(w->loc_SQL, "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'O''R' ORDER BY MNDC.FECHA");
}

TEST_F(Calc, FailedStatementShowsTheStopPromptAndGoesOn) {
    // With no index the statement itself fails, which is a different case from a table without a
    // matching row.
    refhost::session().index = nullptr; // no index table
    index_linked();
    TRELM();
    // One prompt for each lookup: the interest rate's and the iM rate's.
    ASSERT_EQ(journal().prompts.size(), 2u);
    EXPECT_NE(journal().prompts[0].find(" MNDC "), std::string::npos) << journal().prompts[0];
    // No index value: the configured rate stands in and the loan is settled with it.
    EXPECT_EQ(entries().size(), 3u);
    EXPECT_EQ(entries()[1].factor, 1.5);
}

TEST_F(Calc, InterestRateOutcomes) {
    struct Case {
        const char* rate_type;
        const char* codes;
        double index_value; // NAN: no row for the month
        const char* points_flag;
        double points;
        double tasa;   // LOC_TASA at the end
        double wint;   // wiNT at the end
        int traces;    // T3/T4 lines written
        bool lookup;   // an MNDC statement was issued
    };
    const double none = NAN;
    // A twelfth of the points is added: 1.2 + 3 / 12 = 1.45. A stored 0 ends the matter before
    // points are added, but a negative value still gets them: -0.5 + 12 / 12 = 0.5. When the
    // result is not above 0, wiNT falls back to the configured 1.5 while LOC_TASA keeps what was
    // computed. The rate type ignores case and trailing blanks.
    const Case cases[] = {
        {"Fija", "", 2.0, "S", 12, 1.5, 1.5, 0, false},
        {"moneda  ", "", 1.2, "S", 3, 1.45, 1.45, 2, true},
        {" Moneda", "", 1.2, "S", 3, 1.5, 1.5, 0, false}, // a leading blank is another rate type
        {"Moneda", "", 0.0, "S", 12, 0.0, 1.5, 0, true},
        {"Moneda", "", none, "S", 6, 2.0, 2.0, 2, true},   // no value: CMP rate with its points
        {"Moneda", "", -0.5, "s", 12, 0.5, 0.5, 2, true},
        {"Moneda", "", -0.5, "S", 3, -0.25, 1.5, 1, true},
        {"Moneda", "", 1.0, "S", -12, 0.0, 1.5, 1, true},
        {"Moneda", "", 1.0, " ", 12, 1.0, 1.0, 2, true},
        {"Moneda", " F", 7.0, "", 0, 0.75, 0.75, 2, false}, // rate source F: GLO_TASA
        {"Moneda", "Pf", 7.0, "", 0, 0.75, 0.75, 2, false},
    };
    for (const Case& c : cases) {
        refhost::session().journal = {};
        // Rows left by an earlier case share the same origin and date and could be taken in place
        // of this one.
        sqlite3_exec(db_, "DELETE FROM MNDC", nullptr, nullptr, nullptr);
        if (!std::isnan(c.index_value)) index_row("UVR", DATE_make(2021, 10, 5), c.index_value);
        assign_text(cmp().TpTasa, c.rate_type);
        assign_text(cmp().SumaPtos_i, c.points_flag);
        cmp().Ptos_i = c.points;
        GLO_TASA = 0.75;
        auto w = bound_work_area();
        w->loc_tpFuente = std::strlen(c.codes) > 1 ? c.codes[1] : ' ';
        // Set by hand because TRELM(), which honours the trace setting, is not run here. The
        // number of lines tells how far the routine got: one before the points, a second only when
        // the rate ends above 0.
        w->loc_Traza = 1;
        TasaInteres(*w);
        const std::string label = std::string(c.rate_type) + " value " + std::to_string(c.index_value);
        EXPECT_DOUBLE_EQ(w->LOC_TASA, c.tasa) << label;
        EXPECT_DOUBLE_EQ(w->wiNT, c.wint) << label;
        EXPECT_EQ(static_cast<int>(journal().trace.size()), c.traces) << label;
        EXPECT_EQ(!journal().statements.empty(), c.lookup) << label;
    }
}

TEST_F(Calc, IndexLinkedRateShowsItsValueBeforeAndAfterPoints) {
    index_linked();
    index_row("UVR", DATE_make(2021, 10, 1), 1.2);
    assign_text(cmp().SumaPtos_i, "S");
    cmp().Ptos_i = 3.0;
    trace_switch("1");
    TRELM();
    const auto lines = trace();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], " LOC:TASA 1.2");
    EXPECT_EQ(lines[3], " LOC:TASA 1.45");
    EXPECT_EQ(entries().at(1).factor, 1.45);
}

TEST_F(Calc, IMRateConversionMatchesTheWorkedTable) {
    struct Case {
        double rate, div_tasa, div_tota, expo4, expo12, wint;
    };
    // For 20: 20 / 400 = 0.05 is the quarter's rate and 1 - 0.05 = 0.95 what remains after paying
    // it in advance; (1 / 0.95)^4 is the year's growth, its twelfth root the month's, and
    // (1.017244768191101 - 1) * 1200 the yearly rate payable monthly, about 20.6937.
    const Case cases[] = {
        {12, 0.03, 0.97, 1.1295697747731628, 1.0102047864498132, 12.245743739775783},
        {20, 0.05, 0.95, 1.2277376631548251, 1.017244768191101, 20.693721829321188},
        {24, 0.06, 0.94, 1.2808214307451655, 1.020839302540953, 25.00716304914361},
    };
    index_linked();
    for (const Case& c : cases) {
        sqlite3_exec(db_, "DELETE FROM MNDC", nullptr, nullptr, nullptr);
        index_row("DTF", DATE_make(2021, 10, 1), c.rate);
        auto w = bound_work_area();
        TasaIM(*w);
        // These comparisons are exact, so reordering the arithmetic in a way that changes even the
        // last bit fails the test.
        EXPECT_EQ(w->DivTasa, c.div_tasa) << c.rate;
        EXPECT_EQ(w->DivTota, c.div_tota) << c.rate;
        EXPECT_EQ(w->EXPO4, c.expo4) << c.rate;
        EXPECT_EQ(w->Exp, 0.08333333333333333) << c.rate;
        EXPECT_EQ(w->EXPO12, c.expo12) << c.rate;
        EXPECT_EQ(w->wiNT, c.wint) << c.rate;
    }
}

TEST_F(Calc, IMRateOutcomes) {
    struct Case {
        const char* rate_type;
        double index_value; // NAN: no row for the month
        const char* points_flag;
        double points;
        double wint;
        bool converted; // T11 written
    };
    const double none = NAN;
    // Here points are added whole, not by twelfths: 18 + 2 = 20. A value of 0 or less gets no
    // points and falls back to the configured 24 unconverted, yet with no row at all that same 24
    // is converted. At 400 the quarter's rate is 1 and nothing remains to divide by; 399 + 5 would
    // leave a negative remainder. Both fall back to 24.
    const Case cases[] = {
        {"Moneda", 20, "", 0, 20.693721829321188, true},
        {"Moneda", none, "", 0, 25.00716304914361, true}, // CMP rate 24, converted
        {"Moneda", 0, "S", 5, 24, false},
        {"Moneda", -3, "S", 50, 24, false},                // points never lift a value that is not positive
        {"Moneda", 18, "s", 2, 20.693721829321188, true},
        {"Moneda", 2, "S", -2, 24, false},
        {"Moneda", 400, "", 0, 24, false},                 // no quarterly growth to convert
        {"Moneda", 399, "S", 5, 24, false},
        {"Fija", 20, "S", 5, 24, false},
    };
    for (const Case& c : cases) {
        refhost::session().journal = {};
        sqlite3_exec(db_, "DELETE FROM MNDC", nullptr, nullptr, nullptr);
        if (!std::isnan(c.index_value)) index_row("DTF", DATE_make(2021, 10, 1), c.index_value);
        assign_text(cmp().TpTasa, c.rate_type);
        assign_text(cmp().SumaPtos_iM, c.points_flag);
        cmp().Ptos_iM = c.points;
        cmp().Tasa_iM = 24;
        auto w = bound_work_area();
        w->loc_Traza = 1;
        TasaIM(*w);
        const std::string label = std::string(c.rate_type) + " value " + std::to_string(c.index_value);
        EXPECT_EQ(w->wiNT, c.wint) << label;
        EXPECT_TRUE(std::isfinite(w->wiNT)) << label;
        EXPECT_EQ(journal().trace.size(), c.converted ? 1u : 0u) << label;
    }
}

TEST_F(Calc, DeductionLinesMatchTheWorkedValues) {
    // i: rate 1.23456789 on 1,000,000; S: 0.5 percent a year on 1,000,000;
    // iM: 24.123456 percent a year (fixed) on 500,000.
    cmp().Tasa_i = 1.23456789;
    cmp().Tasa_S = 0.5;
    cmp().Tasa_iM = 24.123456;
    balances(1000000, 1000000, 500000);
    msp().CANT_1 = 10;
    TRELM();
    // The monthly factor is rounded to six decimals before it multiplies the balance: 1.23456789 /
    // 100 becomes 0.012346 and 0.5 / 1200 becomes 0.000417. The posted factor field keeps the rate
    // unrounded.
    const std::vector<Entry> expected = {
        {"K01", 100000, "", 0},
        {"I01", 1000000 * 0.012346, "UVR", 1.23456789},
        {"S01", 1000000 * 0.000417, "", 0.5},
        {"M01", 500000 * 0.020103, "DTF", 24.123456},
    };
    EXPECT_EQ(entries(), expected);
    EXPECT_DOUBLE_EQ(entries()[1].value, 12346);
    EXPECT_DOUBLE_EQ(entries()[2].value, 417);
    EXPECT_DOUBLE_EQ(entries()[3].value, 10051.5);
    // With an iM rate configured, a third balance is requested, after the other two.
    EXPECT_EQ(balance_requests(),
              (std::vector{BalanceKind::outstanding, BalanceKind::interest_base, BalanceKind::im_base}));
}

TEST_F(Calc, IndexLinkedLoanWithPointsAndIMConversion) {
    index_linked();
    index_row("UVR", DATE_make(2021, 10, 1), 1.2);
    index_row("DTF", DATE_make(2021, 10, 1), 18);
    assign_text(cmp().SumaPtos_i, "S");
    cmp().Ptos_i = 3.0;
    assign_text(cmp().SumaPtos_iM, "S");
    cmp().Ptos_iM = 2.0;
    // Three different balances show which base each line uses: k and S the outstanding one, i and
    // iM each their own.
    balances(1200000, 1000000, 500000);
    trace_switch("1");
    TRELM();
    // iM: 18 + 2 = 20 converts to 20.693721829321188, rounded to 20.6937; 20.6937 / 1200 is
    // 0.01724475, rounded to 0.017245.
    const std::vector<Entry> expected = {
        {"K01", 100000, "", 0},
        {"I01", 1000000 * 0.0145, "UVR", 1.45},
        {"S01", 1200000 * 0.0004, "", 0.48},
        {"M01", 500000 * 0.017245, "DTF", 20.693721829321188},
    };
    EXPECT_EQ(entries(), expected);
    const auto lines = trace();
    // Two opening lines, two for the i rate, then the count, k, i and S, and last the iM
    // conversion and its line. The fatal check protects the indexing below.
    ASSERT_EQ(lines.size(), 10u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[8], " LOC:TASA 20 EXPO4$ 1.2277376631548251 DivTasa$ 0.05 DivTota$ 0.95 EXPO12$ "
                        "1.017244768191101 Exp$ 0.08333333333333333 wiNT 20.693721829321188");
    // The line shows the rate rounded to four decimals, as used for the factor, while the posted
    // entry above carries it in full.
    EXPECT_EQ(lines[9], " SldTtl$ 500000 wiNT 20.6937 wFact$ 0.017245 Vlr$ 8622.5 CMP:Cpto_iM M01");
    EXPECT_EQ(journal().statements.size(), 2u);
}

TEST_F(Calc, NoRateComputesNoLineAtAll) {
    cmp().Tasa_i = 0;
    trace_switch("1");
    TRELM();
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(vlr_k(), 55);
    EXPECT_EQ(journal().rewrites, 0);
    // The rate is settled before any balance is fetched, so a loan without a rate costs no balance
    // request.
    EXPECT_TRUE(balance_requests().empty());
    const std::vector<std::string> expected = {
        " INICIA TRELM L-7 EMPLEADO E-1 loc:tpProceso   Ano 2021 Mes 10",
        " fACTOR$ 1 dIAS$ 0 fACTORi$ 1 dIASI$ 0",
        " PrestamoL-7 EMPLEADO E-1 Tasa No Generada para Ano 2021 Mes 10",
    };
    EXPECT_EQ(trace(), expected);
}

TEST_F(Calc, CountNotAboveZeroStopsBeforeAnyLine) {
    // 10 - 10 counts as 1 installment and the adjustment of 1 brings it to 0. The balance has been
    // read by then, as the last trace line shows, but nothing is divided by that count.
    msp().CANT_1 = 10;
    msp().CANT_2 = 10;
    assign_text(msp().AJUSTE, "1");
    trace_switch("1");
    TRELM();
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(vlr_k(), 55);
    EXPECT_EQ(journal().rewrites, 0);
    ASSERT_EQ(trace().size(), 3u);
    EXPECT_EQ(trace()[2], " SldTtl$ 1200000 MSP:N_PRESTAMO L-7 n_r_k$ 0 NroCuotasC$ 0");
}

TEST_F(Calc, ProcessTypePTakesCountAndBalanceFromTheCaller) {
    run_codes("P");
    GLO_NUMERO = 4;
    GLO_VALORES = 1000;
    // Both dates lie inside the period and would give 16 / 30 in an ordinary run; the factors
    // traced below stay 1.
    msp().FECHA_K = msp().FECHA_I = DATE_make(2021, 10, 15); // no proration for P
    cmp().Tasa_iM = 24;
    trace_switch("1");
    TRELM();
    // The caller's 1000 is the base of all three lines: 1000 / 4, 1000 * 0.015 and 1000 * 0.0004.
    // The iM rate set above brings neither a line nor a request for its base.
    const std::vector<Entry> expected = {{"K01", 250, "", 0}, {"I01", 15, "UVR", 1.5}, {"S01", 1000 * 0.0004, "", 0.48}};
    EXPECT_EQ(entries(), expected);
    // A run of this type leaves the loan row alone, though it posts a k line.
    EXPECT_EQ(vlr_k(), 55);
    EXPECT_EQ(journal().rewrites, 0);
    EXPECT_TRUE(balance_requests().empty());
    const auto lines = trace();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], " INICIA TRELM L-7 EMPLEADO E-1 loc:tpProceso P Ano 2021 Mes 10");
    EXPECT_EQ(lines[1], " fACTOR$ 1 dIAS$ 0 fACTORi$ 1 dIASI$ 0");
    EXPECT_EQ(lines[2], " PrestamoL-7 n_r_k$ 4 SldTtl$ 1000 ANO 2021 Mes 10");
}

TEST_F(Calc, ProcessTypePWithNoCountPostsNothing) {
    run_codes("p");
    // A count of 0 from the caller stops the run as a computed one does, before 1000 is divided by
    // it. The lower-case code selects the same process type.
    GLO_NUMERO = 0;
    GLO_VALORES = 1000;
    TRELM();
    EXPECT_TRUE(entries().empty());
}

TEST_F(Calc, PostingSkipsLinesNotAboveZeroOrWithoutConcept) {
    // A negative balance: no k entry, VLR_K becomes 0 and the row is still rewritten; the S
    // value is negative too, and only the i line (on its own positive base) is posted.
    balances(-1200, 1200000, 0);
    TRELM();
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0].concept_code, "I01");
    // The installment would be -1200 / 12 = -100; the loan row gets 0 instead.
    EXPECT_EQ(vlr_k(), 0.0);
    EXPECT_EQ(journal().rewrites, 1);
}

TEST_F(Calc, BlankConceptIsNotPostedButTheLoanRowStillGetsTheInstallment) {
    assign_text(cmp().Cpto_k, "   ");
    assign_text(cmp().Cpto_i, " I0123");  // a leading blank stays, the code is cut to 4
    TRELM();
    ASSERT_EQ(entries().size(), 2u);
    EXPECT_EQ(entries()[0].concept_code, " I01");
    // The concept decides only whether the line is posted. The installment is computed and stored
    // in the loan row either way.
    EXPECT_EQ(vlr_k(), 100000);
    EXPECT_EQ(journal().rewrites, 1);
}

TEST_F(Calc, CutsOfMultibyteTextsKeepWholeCharacters) {
    // Texts are UTF-8 ("\xc3\xa9" is one character); the posted concept holds 4 bytes.
    assign_text(cmp().Cpto_k, "KKK\xc3\xa9"); // 5 bytes: the field holds 9
    assign_text(cmp().Cpto_i, "I\xc3\x91O1");  // "IÑO1": 5 bytes, posted as "IÑO"
    TRELM();
    ASSERT_EQ(entries().size(), 3u);
    // The fourth byte would be the first half of a two-byte character, so the code ends after
    // three. In the other concept the two-byte character ends on byte three and the O still fits.
    EXPECT_EQ(entries()[0].concept_code, "KKK");
    EXPECT_EQ(entries()[1].concept_code, "I\xc3\x91O");

    // A trace line longer than RRU.LINEA stops before the character that does not fit.
    auto w = bound_work_area();
    journal().trace.clear();
    // The literal is split because a hex escape takes in as many hex digits as follow, and b is
    // one of them.
    EscribeTraza(*w, std::string(RRU_LINEA_WIDTH - 1, 'a') + "\xc3\xa9" "b");
    ASSERT_EQ(journal().trace.size(), 1u);
    EXPECT_EQ(journal().trace[0], std::string(RRU_LINEA_WIDTH - 1, 'a') + " ");
}

TEST_F(Calc, ATraceLineFillsRRULineaToItsLastByte) {
    auto w = bound_work_area();
    struct Case {
        std::string line;
        std::string record; // RRU.LINEA as appended
    };
    const std::string full(RRU_LINEA_WIDTH, 'x');
    // Lengths on both sides of the field's width: shorter lines are filled with blanks, longer
    // ones lose their tail, and one that fits exactly is neither padded nor cut.
    const Case cases[] = {
        {"short", "short" + std::string(RRU_LINEA_WIDTH - 5, ' ')},
        {std::string(RRU_LINEA_WIDTH - 1, 'x'), std::string(RRU_LINEA_WIDTH - 1, 'x') + " "},
        {full, full},                                // exactly the field: kept whole
        {full + "y", full},                          // one byte more: that byte goes
        {std::string(RRU_LINEA_WIDTH + 100, 'x'), full},
    };
    for (const Case& c : cases) {
        journal().trace.clear();
        EscribeTraza(*w, c.line);
        ASSERT_EQ(journal().trace.size(), 1u);
        EXPECT_EQ(journal().trace[0], c.record) << "a line of " << c.line.size() << " bytes";
    }
}

TEST_F(Calc, EntriesCarryTheHostsOtherBufferFields) {
    // Fill patterns in fields the calculation does not set. Finding them in each queued entry
    // shows that posting carries the whole host buffer along, so the buffer must not be cleared
    // between lines.
    std::memset(GLO_TAB_N.host_005, 0xAB, sizeof GLO_TAB_N.host_005);
    std::memset(GLO_TAB_N.host_021, 0xCD, sizeof GLO_TAB_N.host_021);
    TRELM();
    ASSERT_EQ(refhost::queue().size(), 3u);
    for (const TAB_N_Entry& e : refhost::queue()) {
        for (BYTE b : e.host_005) EXPECT_EQ(b, 0xAB);
        for (BYTE b : e.host_021) EXPECT_EQ(b, 0xCD);
    }
    EXPECT_EQ(std::string(field_text(GLO_TAB_N.Concepto)), "S01"); // the last posted entry stays
}

TEST_F(Calc, TraceSwitchUsesTheLowByteOnly) {
    struct Case {
        const char* setting;
        bool traced;
    };
    // 256 has a low byte of 0 and counts as off, 257 has 1 and counts as on, and -1 has all bits
    // set. Text that is not a number reads as 0.
    const Case cases[] = {{"1", true}, {"0", false}, {"256", false}, {"257", true}, {"-1", true}, {"yes", false}, {"", false}};
    for (const Case& c : cases) {
        refhost::session().journal = {};
        // Without this the three entries of each run would pile up and the count at the end of the
        // loop would fail from the second case on.
        refhost::queue().clear();
        // Marks the record so that a run with tracing off can be shown not to have written to it.
        std::memset(refhost::session().rru.LINEA, 'x', RRU_LINEA_WIDTH);
        trace_switch(c.setting);
        TRELM();
        EXPECT_EQ(!journal().trace.empty(), c.traced) << "setting \"" << c.setting << "\"";
        if (!c.traced) {
            EXPECT_EQ(refhost::session().rru.LINEA[0], 'x') << "RRU.LINEA must keep what it held";
        }
        EXPECT_EQ(entries().size(), 3u);
    }
}

TEST_F(Calc, LongFieldsAreCutToTheTraceLineWidth) {
    assign_text(GLO_ANO, std::string(20, '9')); // 20-digit year: a long but valid text
    trace_switch("1");
    TRELM();
    // Reads the raw records, since trace() would trim the padding this checks for.
    for (const std::string& line : journal().trace) EXPECT_EQ(line.size(), static_cast<std::size_t>(RRU_LINEA_WIDTH));
    EXPECT_EQ(trace()[0], " INICIA TRELM L-7 EMPLEADO E-1 loc:tpProceso   Ano 99999999999999999999 Mes 10");
}

} // namespace
} // namespace trelm::calc
