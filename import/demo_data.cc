/*
 * Fills a payroll database with generated rows inside one transaction: settings with the demo
 * marker, loan types, periods, index rows, then loans. The table of loan types is written out as
 * rows and also indexed by position when a loan's plan is chosen. Each plan, forced for the first
 * loans and drawn after them, shapes the counts, dates and balances of its loan. One generator
 * feeds the draws in loan order, so the sequence of calls to it is part of the result. The marker
 * is what is_demo_database() later looks for.
 */
#include "import/demo_data.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "db/schema.h"
#include "payroll/period_run.h"
#include "store/open_database.h"

namespace trelm::payroll {
namespace {

// SplitMix64: a small generator whose sequence is the same on every platform.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A whole number from low to high, both included.
    std::int64_t between(std::int64_t low, std::int64_t high) {
        // REQUIRES: low <= high. between(12, 120) takes the remainder by 109, which is 0 to 108,
        // and adds 12.
        return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // True with the given chance in ten thousand.
    bool chance(int per_10000) { return between(0, 9999) < per_10000; }

  private:
    std::uint64_t state_;
};

struct Month {
    int year;
    int month;
    // Counts months from year 0 with January as 0: 2024-06 is 2024 * 12 + 5 = 24293, and six
    // months back is 24287 = 2023 * 12 + 11, so 2023-12. A negative index can give a month outside
    // 1 to 12; the period and index loops drop years below 1 before they use the month.
    Month plus(int months) const {
        int index = year * 12 + (month - 1) + months;
        return Month{index / 12, index % 12 + 1};
    }
};

int days_in(Month m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (m.year % 4 == 0 && m.year % 100 != 0) || m.year % 400 == 0;
    return m.month == 2 && leap ? 29 : days[m.month - 1];
}

std::string iso(Month m, int day) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", m.year, m.month, day);
    return text;
}

std::string numbered(const char* prefix, std::int64_t n, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%0*lld", prefix, digits, static_cast<long long>(n));
    return text;
}

// A statement with its parameters bound in order, run once per call of insert().
class Inserter {
  public:
    Inserter(db::Connection& connection, const std::string& sql) : statement_(connection.prepare(sql)) {}
    void insert(const std::vector<db::Value>& values) {
        // Parameters are numbered from 1 and the vector from 0; values must stand in the order of
        // the question marks.
        for (std::size_t i = 0; i < values.size(); ++i) statement_->bind(static_cast<int>(i + 1), values[i]);
        statement_->step();
        statement_->reset();
    }

  private:
    std::unique_ptr<db::Statement> statement_;
};

// Whether the loans of a type have an iM base among their balances.
enum class ImBase { none, kept };

// forced_plan() and random_plan() name the rows of kTypes by position, so a new type belongs at
// its end, or the indices there must move with it. Plans keep pointers into that table.
struct LoanType {
    const char* key;
    const char* concepts[4]; // k, i, S, iM
    double tasa_i;
    double tasa_s;
    const char* tp_tasa;
    const char* suma_ptos_i;
    double ptos_i;
    const char* suma_ptos_im;
    double ptos_im;
    double tasa_im;
    const char* origen_i;
    const char* origen_im;
    // Not written to CMP: it decides whether insert_loans() adds an im_base balance.
    ImBase im_base;
};

// Fixed types first, then the index-linked ones, then the awkward ones.
const LoanType kTypes[] = {
    {"LIBRANZA", {"K01", "I01", "S01", "M01"}, 1.5, 0.48, "Fija", "", 0, "", 0, 0, "", "", ImBase::none},
    {"VIVIENDA", {"K02", "I02", "S02", "M02"}, 0.95, 0.36, "Fija", "", 0, "", 0, 12, "", "", ImBase::kept},
    {"UVR", {"K03", "I03", "S03", "M03"}, 0.8, 0.3, "Moneda", "S", 2.4, "S", 1.5, 9, "UVR", "DTF", ImBase::kept},
    {"UVRSIN", {"K04", "I04", "S04", "M04"}, 0.8, 0.3, "MONEDA", "", 0, "", 0, 9, "UVR", "DTF", ImBase::kept},
    {"IPC", {"K05", "I05", "S05", "M05"}, 1.1, 0.3, "Moneda", "S", 1.2, "", 0, 6, "IPC", "IPC", ImBase::kept},
    {"CERO", {"K06", "I06", "S06", "M06"}, 0, 0.48, "Fija", "", 0, "", 0, 0, "", "", ImBase::none},
    {"SINCPTO", {"", "I07", "S07", "M07"}, 1.2, 0.48, "Fija", "", 0, "", 0, 0, "", "", ImBase::none},
};

void insert_loan_types(db::Connection& connection) {
    Inserter cmp(connection,
                 "INSERT INTO CMP (TIPO, Cpto_k, Cpto_i, Cpto_S, Cpto_iM, Tasa_i, Tasa_S, TpTasa, SumaPtos_i, Ptos_i, SumaPtos_iM, "
                 "Ptos_iM, Tasa_iM, Origen_i, Origen_iM) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const LoanType& t : kTypes)
        cmp.insert({std::string(t.key), std::string(t.concepts[0]), std::string(t.concepts[1]), std::string(t.concepts[2]),
                    std::string(t.concepts[3]), t.tasa_i, t.tasa_s, std::string(t.tp_tasa), std::string(t.suma_ptos_i), t.ptos_i,
                    std::string(t.suma_ptos_im), t.ptos_im, t.tasa_im, std::string(t.origen_i), std::string(t.origen_im)});
}

void insert_periods(db::Connection& connection, const DemoOptions& options) {
    Inserter pcpr(connection, "INSERT INTO PCPR (ANO, MES, F_INICIAL, F_FINAL) VALUES (?, ?, ?, ?)");
    Month period{options.period.year, options.period.month};
    // Both ends are included: 20 years before 2024-06 and one after it give 253 months, 2004-06 to
    // 2025-06.
    for (int k = -12 * options.index_years; k <= 12; ++k) {
        Month m = period.plus(k);
        if (m.year < 1 || m.year > 9999) continue;
        pcpr.insert({std::int64_t{m.year}, std::int64_t{m.month}, iso(m, 1), iso(m, days_in(m))});
    }
}

// Monthly rows of three origins: UVR (an interest rate, percent a month) and DTF (a yearly
// rate) up to the period month; IPC stops a year before it, so its loans find no value for
// the month and fall back on their configured rates.
void insert_index_rows(db::Connection& connection, const DemoOptions& options) {
    Inserter mndc(connection, "INSERT INTO MNDC (ORIGEN, FECHA, VALOR_1, VALOR_2) VALUES (?, ?, ?, ?)");
    Month period{options.period.year, options.period.month};
    const int months = 12 * options.index_years;
    // Starts one month after the full span back because k = 0, the period month, is included: 20
    // years give 240 months, 2004-07 to 2024-06 for that period.
    for (int k = -months + 1; k <= 0; ++k) {
        Month m = period.plus(k);
        if (m.year < 1) continue;
        double uvr = std::round((0.65 + 0.2 * std::sin(k / 17.0)) * 1e6) / 1e6;
        double dtf = std::round((8.0 + 3.0 * std::sin(k / 23.0)) * 1e4) / 1e4;
        mndc.insert({std::string("UVR"), iso(m, 1), uvr, std::round(uvr * 0.97 * 1e6) / 1e6});
        mndc.insert({std::string("DTF"), iso(m, 1), dtf, dtf - 0.25});
        Month ipc_month = m.plus(-12);
        // The shift by a year can fall below year 1 even when m did not, hence its own check.
        if (ipc_month.year >= 1) mndc.insert({std::string("IPC"), iso(ipc_month, 1), 0.4, 0.38});
    }
}

// The kinds of loan the sample holds. The first loans are one of each, so that even a small
// sample has every kind; after them the kinds are drawn at random in realistic shares.
enum class Kind { plain, count_zero, divisor_zero, fractional_count, fractional_adjustment, negative_balance, starts_in_period };

struct LoanPlan {
    const LoanType* type;
    Kind kind;
};

// Must equal the number of loans forced_plan() spells out, its default being the last: a larger
// value would repeat the default, a smaller one would drop a kind from the forced start.
constexpr int kFirstLoans = 13;

// Loans 1 to 7 take each type once as a plain loan, 8 to 13 each other kind once. No random number
// is drawn for these plans.
LoanPlan forced_plan(std::int64_t n) {
    switch (n) {
    case 1: return {&kTypes[0], Kind::plain};
    case 2: return {&kTypes[1], Kind::plain};
    case 3: return {&kTypes[2], Kind::plain};
    case 4: return {&kTypes[3], Kind::plain};
    case 5: return {&kTypes[4], Kind::plain};
    case 6: return {&kTypes[5], Kind::plain};
    case 7: return {&kTypes[6], Kind::plain};
    case 8: return {&kTypes[0], Kind::count_zero};
    case 9: return {&kTypes[1], Kind::divisor_zero};
    case 10: return {&kTypes[2], Kind::fractional_count};
    case 11: return {&kTypes[1], Kind::negative_balance};
    case 12: return {&kTypes[2], Kind::starts_in_period};
    default: return {&kTypes[0], Kind::fractional_adjustment};
    }
}

// Draws type and kind independently, each from 0 to 9999 against rising limits. With 30 percent
// linked, linked_per_10000 is 3000: draws 100 to 3099 give the two UVR types in equal shares, and
// the 6900 above split 60 to 40 between LIBRANZA and VIVIENDA. The IPC type has its own fixed
// share outside the linked one. A kind draw of 720 or more stays plain, 92.8 percent of them.
LoanPlan random_plan(Random& random, int linked_per_10000) {
    int draw = static_cast<int>(random.between(0, 9999));
    const LoanType* type = nullptr;
    if (draw < 30)
        type = &kTypes[5]; // no rate
    else if (draw < 50)
        type = &kTypes[6]; // no concept code for the k line
    else if (draw < 100)
        type = &kTypes[4]; // index that stops before the period
    else if (draw < 100 + linked_per_10000)
        type = &kTypes[random.chance(5000) ? 2 : 3];
    else
        type = &kTypes[random.chance(6000) ? 0 : 1];
    Kind kind = Kind::plain;
    draw = static_cast<int>(random.between(0, 9999));
    if (draw < 30)
        kind = Kind::count_zero;
    else if (draw < 50)
        kind = Kind::divisor_zero;
    else if (draw < 150)
        kind = Kind::fractional_count;
    else if (draw < 200)
        kind = Kind::fractional_adjustment;
    else if (draw < 220)
        kind = Kind::negative_balance;
    else if (draw < 720)
        kind = Kind::starts_in_period;
    return {type, kind};
}

void insert_loans(db::Connection& connection, const DemoOptions& options) {
    Inserter msp(connection,
                 "INSERT INTO MSP (N_PRESTAMO, EMPLEADO, TIPO, MONTO_T, VLR_K, CANT_1, CANT_2, DIVISOR, FECHA_K, FECHA_I, AJUSTE, "
                 "GLO_NUMERO, GLO_VALORES, GLO_TASA) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    Inserter balance(connection, "INSERT INTO BALANCES (N_PRESTAMO, KIND, BALANCE) VALUES (?, ?, ?)");
    // The order of the draws below decides the loans that follow, so adding, removing or moving
    // one changes the sample.
    Random random(20240601);
    Month period{options.period.year, options.period.month};

    for (std::int64_t n = 1; n <= options.loans; ++n) {
        // Asked at multiples of 1000, so a smaller sample runs to its end. The throw leaves
        // through the transaction that fill_demo_data() opened.
        if (n % 1000 == 0 && options.stop_requested && options.stop_requested())
            throw RunInterrupted("interrupted while the sample loans were made");
        if (n % 1000 == 0 && options.progress) options.progress(n, options.loans);
        const std::string loan = numbered("P-", n, 7);
        // Integer division repeats one number in each four loans: loans 1 to 6 belong to employees
        // 1, 1, 2, 3, 4, 4.
        const std::string employee = numbered("E-", (n * 3 + 1) / 4, 6); // some employees hold two loans
        LoanPlan plan = n <= kFirstLoans ? forced_plan(n) : random_plan(random, options.index_linked_percent * 100);

        std::int64_t installments = random.between(12, 120);
        // At most installments - 1, so at least one is left unless the kind changes it. The start
        // date lies paid + 1 months before the period: with 0 paid it is in the month before, on a
        // day from 1 to 28, which every month has.
        std::int64_t paid = random.between(0, installments - 1);
        double amount = static_cast<double>(random.between(100, 6000)) * 10000.0;
        std::int64_t divisor = 1;
        std::string adjustment = "0";
        // A loan that started before the period is dated back by the installments paid.
        std::string start_k = iso(period.plus(-static_cast<int>(paid) - 1), static_cast<int>(random.between(1, 28)));
        std::string start_i = start_k;
        switch (plan.kind) {
        case Kind::plain: break;
        case Kind::count_zero: // all paid, and the adjustment takes the last one: no line at all
            paid = installments;
            adjustment = "1";
            break;
        case Kind::divisor_zero: divisor = 0; break;
        case Kind::fractional_count: divisor = 2; break;
        case Kind::fractional_adjustment: adjustment = "0.5"; break;
        case Kind::negative_balance: break;
        case Kind::starts_in_period: // prorated: the start dates lie inside the period
            // Set before outstanding is worked out, so the whole amount is still owed.
            paid = 0;
            start_k = iso(period, static_cast<int>(random.between(1, days_in(period))));
            start_i = iso(period, static_cast<int>(random.between(1, days_in(period))));
            break;
        }
        // Rounded to cents: 1000000 over 12 installments with 5 paid leaves 583333.33.
        double outstanding =
            std::round(amount * static_cast<double>(installments - paid) / static_cast<double>(installments) * 100.0) / 100.0;
        // With all paid the formula above gives 0, so one installment's share is used instead:
        // 1200000 over 12 gives 100000.
        if (plan.kind == Kind::count_zero) outstanding = std::round(amount / static_cast<double>(installments) * 100.0) / 100.0;
        if (plan.kind == Kind::negative_balance) outstanding = -outstanding;

        msp.insert({loan, employee, std::string(plan.type->key), amount, installments, paid, divisor, start_k, start_i, adjustment,
                    installments - paid, outstanding, 1.25});
        balance.insert({loan, std::string("outstanding"), outstanding});
        balance.insert({loan, std::string("interest_base"), outstanding});
        // Seventy percent, rounded to cents: 583333.33 gives 408333.33.
        if (plan.type->im_base == ImBase::kept) balance.insert({loan, std::string("im_base"), std::round(outstanding * 70.0) / 100.0});
    }
    // Reports the end also when loans is no multiple of 1000; when it is a positive multiple, the
    // last report comes twice.
    if (options.progress) options.progress(options.loans, options.loans);
}

// The setting that marks the database as the demo's.
void insert_demo_marker(db::Connection& connection, const std::string& note) {
    auto marker = connection.prepare("INSERT INTO SETTINGS (NAME, SETTING_VALUE) VALUES (?, ?)");
    marker->bind(1, std::string(kDemoMarker));
    marker->bind(2, note);
    marker->step();
}

} // namespace

void fill_demo_data(db::Connection& connection, const DemoOptions& options) {
    // Refused before the transaction opens. 0 is allowed and gives the other tables without loans.
    if (options.loans < 0) throw base::Error(base::ErrorKind::internal, "the number of loans must not be negative");
    db::in_transaction(connection, [&] {
        auto settings = connection.prepare("INSERT INTO SETTINGS (NAME, SETTING_VALUE) VALUES (?, ?)");
        settings->bind(1, std::string("MSP:DEBUGTRELM"));
        settings->bind(2, std::string("0"));
        settings->step();
        // Written in the same transaction as the rows, so a rolled-back fill takes the marker with
        // it; mark_demo_database() can then set it on its own.
        insert_demo_marker(connection, "sample data made by trelm demo");
        insert_loan_types(connection);
        insert_periods(connection, options);
        insert_index_rows(connection, options);
        insert_loans(connection, options);
    });
}

// The note differs from that of a full sample, but is_demo_database() looks at the name alone, so
// both count.
void mark_demo_database(db::Connection& connection) {
    db::in_transaction(connection,
                       [&] { insert_demo_marker(connection, "sample data made by trelm demo (stopped before it was complete)"); });
}

bool is_demo_database(const std::string& path) {
    try {
        auto connection = store::open_database(path, db::OpenMode::read_only);
        db::check_schema(*connection);
        auto statement = connection->prepare("SELECT 1 FROM SETTINGS WHERE NAME = ?");
        statement->bind(1, std::string(kDemoMarker));
        return statement->step();
    } catch (const base::Error&) {
        // A base::Error from opening, the schema check or the query counts as no demo, so a
        // doubtful file is not taken for one that may be replaced. Other exceptions pass through.
        return false;
    }
}

} // namespace trelm::payroll
