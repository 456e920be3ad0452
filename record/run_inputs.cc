/*
 * Collects what a run needs before its first loan, and stops at the first problem by throwing, so
 * a caller gets complete inputs or none. Keys are checked for duplicates first, because the
 * loaders after it do not look for a second row themselves. Each loader labels a row and then
 * reads its values through CheckedRow. The index rows are checked last and not kept.
 * currency_decimals stands apart and reads its one setting directly.
 */
#include "record/run_inputs.h"

#include "base/error.h"
#include "base/number_text.h"
#include "db/checked_row.h"
#include "db/schema.h"

namespace trelm::payroll {
namespace {

// Takes the first row found and does not step again, so it depends on the key check
// load_run_inputs makes on PCPR beforehand.
call::CasePcpr load_period(db::Connection& connection, const Period& period) {
    const db::TableDef& table = db::table_def("PCPR");
    auto statement = connection.prepare("SELECT F_INICIAL, F_FINAL FROM PCPR WHERE ANO = ? AND MES = ?");
    statement->bind(1, std::int64_t{period.year});
    statement->bind(2, std::int64_t{period.month});
    if (!statement->step())
        throw base::Error(base::ErrorKind::bad_input, "period " + period.text() + " is not in table PCPR (no row with ANO " +
                                                          std::to_string(period.year) + " and MES " + std::to_string(period.month) +
                                                          "); import its dates first");
    db::CheckedRow row(*statement, table);
    // The label is set before the dates are read, so that an error about either can say which row
    // it is in.
    row.set_label("ANO " + std::to_string(period.year) + ", MES " + std::to_string(period.month));
    call::CasePcpr pcpr;
    pcpr.F_INICIAL = row.date(0, "F_INICIAL");
    pcpr.F_FINAL = row.date(1, "F_FINAL");
    return pcpr;
}

std::map<std::string, std::string> load_settings(db::Connection& connection) {
    const db::TableDef& table = db::table_def("SETTINGS");
    auto statement = connection.prepare("SELECT NAME, SETTING_VALUE FROM SETTINGS ORDER BY NAME");
    std::map<std::string, std::string> settings;
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        row.set_label("NAME " + db::quote_value(statement->column(0)));
        std::string name = row.text(0, "NAME");
        // Assignment would let a later row of the same name replace an earlier one; the key check
        // made beforehand keeps that from arising.
        settings[name] = row.text(1, "SETTING_VALUE");
    }
    return settings;
}

} // namespace

// Queries the one row itself, so a command can ask for the decimals without a period or the rest
// of a run's inputs.
int currency_decimals(db::Connection& connection) {
    auto statement = connection.prepare("SELECT SETTING_VALUE FROM SETTINGS WHERE NAME = ?");
    statement->bind(1, std::string(kCurrencyDecimalsSetting));
    if (!statement->step()) return base::kDefaultCurrencyDecimals;
    db::CheckedRow row(*statement, db::table_def("SETTINGS"));
    row.set_label("NAME " + db::quote_value(std::string_view(kCurrencyDecimalsSetting)));
    const std::string text = row.text(0, "SETTING_VALUE");
    if (text.empty()) return base::kDefaultCurrencyDecimals;
    // Exactly one character from 0 to 6 is accepted: "3" gives 3, while "7", "02" and " 2" throw.
    // The subtraction below relies on this.
    if (text.size() != 1 || text[0] < '0' || text[0] > '6')
        throw base::Error(base::ErrorKind::bad_input,
                          "table SETTINGS, row NAME " + db::quote_value(std::string_view(kCurrencyDecimalsSetting)) + ": SETTING_VALUE " +
                              db::quote_value(std::string_view(text)) + " is not the currency's decimals, a whole number 0 to 6");
    return text[0] - '0';
}

namespace {

// The numbers passed to the row reads are zero-based places in the SELECT list, so Ptos_i, the
// ninth column, is read at 8. A column added or moved in the list shifts the numbers after it, and
// they must be changed together.
std::map<std::string, call::CaseCmp> load_loan_types(db::Connection& connection) {
    const db::TableDef& table = db::table_def("CMP");
    auto statement = connection.prepare(
        "SELECT TIPO, Cpto_k, Cpto_i, Tasa_i, Cpto_S, Tasa_S, TpTasa, SumaPtos_i, Ptos_i, Cpto_iM, SumaPtos_iM, Ptos_iM, Tasa_iM, "
        "Origen_i, Origen_iM FROM CMP ORDER BY TIPO");
    std::map<std::string, call::CaseCmp> types;
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        row.set_label("TIPO " + db::quote_value(statement->column(0)));
        std::string key = row.text(0, "TIPO");
        call::CaseCmp cmp;
        cmp.Cpto_k = row.text(1, "Cpto_k");
        cmp.Cpto_i = row.text(2, "Cpto_i");
        cmp.Tasa_i = row.real(3, "Tasa_i");
        cmp.Cpto_S = row.text(4, "Cpto_S");
        cmp.Tasa_S = row.real(5, "Tasa_S");
        cmp.TpTasa = row.text(6, "TpTasa");
        cmp.SumaPtos_i = row.text(7, "SumaPtos_i");
        cmp.Ptos_i = row.real(8, "Ptos_i");
        cmp.Cpto_iM = row.text(9, "Cpto_iM");
        cmp.SumaPtos_iM = row.text(10, "SumaPtos_iM");
        cmp.Ptos_iM = row.real(11, "Ptos_iM");
        cmp.Tasa_iM = row.real(12, "Tasa_iM");
        cmp.Origen_i = row.text(13, "Origen_i");
        cmp.Origen_iM = row.text(14, "Origen_iM");
        // emplace keeps the first row of a key, where load_settings keeps the last; with the keys
        // checked beforehand the difference does not show.
        types.emplace(std::move(key), std::move(cmp));
    }
    return types;
}

// Every row of MNDC checked as the schema types it, before the first loan: a value of the wrong
// type would otherwise surface only as a failed read in the middle of some loan's lookup,
// without the row it sits in.
// Two rows of one origin and one date are refused as well: the module's statements would read
// both, in the order each back end chooses for ties, so the same data could give different lines.
void check_index_rows(db::Connection& connection) {
    const db::TableDef& table = db::table_def("MNDC");
    // The order puts rows of equal origin and date next to each other, so comparing each row with
    // the one before finds duplicates without holding the table in memory.
    auto statement = connection.prepare("SELECT ORIGEN, FECHA, VALOR_1, VALOR_2 FROM MNDC ORDER BY ORIGEN, FECHA");
    std::string last_origin, last_date;
    bool first = true;
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        // Kept in a variable because the duplicate error below uses it as well as the row's own
        // checks.
        const std::string label = "ORIGEN " + db::quote_value(statement->column(0)) + ", FECHA " + db::quote_value(statement->column(1));
        row.set_label(label);
        std::string origin = row.text(0, "ORIGEN");
        std::string date = row.text(1, "FECHA");
        // Called only for its check, as are the two amounts below; the text read above is what the
        // comparison uses.
        row.date(1, "FECHA");
        row.real(2, "VALOR_1");
        row.real(3, "VALOR_2");
        // The last values start out empty, so first keeps the opening row from being compared with
        // a row that does not exist.
        if (!first && origin == last_origin && date == last_date)
            throw base::Error(base::ErrorKind::bad_input,
                              "table MNDC has two rows with " + label +
                                  ": an origin and a date are one index row; remove one (or import the index again with --replace)");
        first = false;
        last_origin = std::move(origin);
        last_date = std::move(date);
    }
}

} // namespace

// The first failure ends the load, so a missing period is reported before a wrong value in
// SETTINGS, CMP or MNDC. MNDC is not in the list of key checks below because check_index_rows
// looks for its duplicates itself.
RunInputs load_run_inputs(db::Connection& connection, const Period& period, const std::string& codes) {
    // A key that names two rows would leave one of them to chance (or to the back end's order).
    for (const char* table : {"MSP", "CMP", "PCPR", "SETTINGS", "BALANCES"}) db::check_keys_unique(connection, db::table_def(table));
    RunInputs inputs;
    inputs.period = period;
    inputs.year_text = period.year_text();
    inputs.month_text = period.month_text();
    inputs.codes = codes;
    inputs.pcpr = load_period(connection, period);
    inputs.settings = load_settings(connection);
    inputs.loan_types = load_loan_types(connection);
    check_index_rows(connection);
    return inputs;
}

} // namespace trelm::payroll
