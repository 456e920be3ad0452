#include "record/input_changes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "base/number_text.h"

namespace trelm::payroll {
namespace {

struct Name {
    Moved moved;
    const char* text;
};
constexpr Name kNames[] = {{Moved::new_loan, "new"}, {Moved::gone, "gone"},        {Moved::balance, "balance"}, {Moved::rate, "rate"},
                           {Moved::index, "index"},  {Moved::days, "days"},        {Moved::codes, "codes"},     {Moved::loan, "loan"},
                           {Moved::type, "type"},    {Moved::settings, "settings"}};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string date_text(const DATE& d) {
    char text[24];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", DATE_year(d), unsigned{d.month}, unsigned{d.day});
    return text;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

class Changes {
  public:
    void amount(Moved moved, const std::string& field, double before, double after) {
        if (same_bits(before, after)) return;
        std::string a = base::money_text(before, base::kDefaultCurrencyDecimals);
        std::string b = base::money_text(after, base::kDefaultCurrencyDecimals);
        // Every digit when the money text would hide the difference.
        if (a == b) {
            a = base::plain_decimal(before);
            b = base::plain_decimal(after);
        }
        add(moved, field, std::move(a), std::move(b));
    }
    void number(Moved moved, const std::string& field, double before, double after) {
        if (!same_bits(before, after)) add(moved, field, base::plain_decimal(before), base::plain_decimal(after));
    }
    void integer(Moved moved, const std::string& field, std::int64_t before, std::int64_t after) {
        if (before != after) add(moved, field, std::to_string(before), std::to_string(after));
    }
    void text(Moved moved, const std::string& field, const std::string& before, const std::string& after) {
        if (before != after) add(moved, field, quoted(before), quoted(after));
    }
    void date(Moved moved, const std::string& field, const DATE& before, const DATE& after) {
        if (DATE_compare(before, after) != 0) add(moved, field, date_text(before), date_text(after));
    }
    void add(Moved moved, const std::string& field, std::string before, std::string after) {
        list.push_back(InputChange{moved, field, std::move(before), std::move(after)});
    }
    std::vector<InputChange> list;
};

void loan_fields(Changes& c, const KeptLoan& before, const KeptLoan& after) {
    const LoanRow& a = before.loan;
    const LoanRow& b = after.loan;
    c.amount(Moved::balance, "BALANCES outstanding", a.balances.outstanding, b.balances.outstanding);
    c.amount(Moved::balance, "BALANCES interest_base", a.balances.interest_base, b.balances.interest_base);
    c.amount(Moved::balance, "BALANCES im_base", a.balances.im_base, b.balances.im_base);
    c.number(Moved::rate, "MSP GLO_TASA", a.tasa, b.tasa);
    c.date(Moved::days, "MSP FECHA_K", a.msp.FECHA_K, b.msp.FECHA_K);
    c.date(Moved::days, "MSP FECHA_I", a.msp.FECHA_I, b.msp.FECHA_I);
    c.amount(Moved::loan, "MSP MONTO_T", a.msp.MONTO_T, b.msp.MONTO_T);
    // VLR_K as the earlier call left the row: its own rewrite is no input that moved.
    c.amount(Moved::loan, "MSP VLR_K", before.rewritten ? before.vlr_k_written : a.msp.VLR_K, b.msp.VLR_K);
    c.integer(Moved::loan, "MSP CANT_1", a.msp.CANT_1, b.msp.CANT_1);
    c.integer(Moved::loan, "MSP CANT_2", a.msp.CANT_2, b.msp.CANT_2);
    c.integer(Moved::loan, "MSP DIVISOR", a.msp.DIVISOR, b.msp.DIVISOR);
    c.text(Moved::loan, "MSP AJUSTE", a.msp.AJUSTE, b.msp.AJUSTE);
    c.text(Moved::loan, "MSP EMPLEADO", a.msp.EMPLEADO, b.msp.EMPLEADO);
    c.integer(Moved::loan, "MSP GLO_NUMERO", a.numero, b.numero);
    c.amount(Moved::loan, "MSP GLO_VALORES", a.valores, b.valores);
    c.text(Moved::type, "MSP TIPO", a.loan_type, b.loan_type);
}

void type_fields(Changes& c, const call::CaseCmp& a, const call::CaseCmp& b) {
    c.number(Moved::rate, "CMP Tasa_i", a.Tasa_i, b.Tasa_i);
    c.number(Moved::rate, "CMP Tasa_S", a.Tasa_S, b.Tasa_S);
    c.number(Moved::rate, "CMP Ptos_i", a.Ptos_i, b.Ptos_i);
    c.number(Moved::rate, "CMP Ptos_iM", a.Ptos_iM, b.Ptos_iM);
    c.number(Moved::rate, "CMP Tasa_iM", a.Tasa_iM, b.Tasa_iM);
    c.text(Moved::rate, "CMP TpTasa", a.TpTasa, b.TpTasa);
    c.text(Moved::rate, "CMP SumaPtos_i", a.SumaPtos_i, b.SumaPtos_i);
    c.text(Moved::rate, "CMP SumaPtos_iM", a.SumaPtos_iM, b.SumaPtos_iM);
    c.text(Moved::type, "CMP Cpto_k", a.Cpto_k, b.Cpto_k);
    c.text(Moved::type, "CMP Cpto_i", a.Cpto_i, b.Cpto_i);
    c.text(Moved::type, "CMP Cpto_S", a.Cpto_S, b.Cpto_S);
    c.text(Moved::type, "CMP Cpto_iM", a.Cpto_iM, b.Cpto_iM);
    c.text(Moved::index, "CMP Origen_i", a.Origen_i, b.Origen_i);
    c.text(Moved::index, "CMP Origen_iM", a.Origen_iM, b.Origen_iM);
}

const call::CaseCmp* type_of(const KeptRun& run, const LoanRow& loan) {
    auto found = run.inputs.loan_types.find(loan.loan_type);
    return found == run.inputs.loan_types.end() ? nullptr : &found->second;
}

using IndexKey = std::pair<std::string, std::string>; // origin, date
std::map<IndexKey, const call::CaseMndcRow*> rows_of(const KeptRun& run, const std::set<std::string>& origins) {
    std::map<IndexKey, const call::CaseMndcRow*> rows;
    for (const call::CaseMndcRow& row : run.index_rows)
        if (origins.count(row.ORIGEN) != 0) rows[{row.ORIGEN, date_text(row.FECHA)}] = &row;
    return rows;
}

// The first and last date of each origin's rows.
std::map<std::string, std::pair<std::string, std::string>> date_ranges(const std::map<IndexKey, const call::CaseMndcRow*>& rows) {
    std::map<std::string, std::pair<std::string, std::string>> ranges;
    for (const auto& [key, row] : rows) {
        auto [range, added] = ranges.try_emplace(key.first, key.second, key.second);
        if (!added) range->second.second = key.second;
    }
    return ranges;
}

// Whether a row that one side holds and the other does not is a change for the loan: it lies
// within the dates the other side's rows of its origin cover (a row added or removed in the
// history), or after them up to the end of its own side's period (a row of a later month that
// the later period reads). Rows beyond that are rows one run's statements read further, not
// rows the calculation used.
bool row_counts(const IndexKey& key, const std::map<std::string, std::pair<std::string, std::string>>& other, const std::string& own_end) {
    auto range = other.find(key.first);
    if (range == other.end()) return false;
    return key.second >= range->second.first && (key.second <= range->second.second || key.second <= own_end);
}

std::string index_values(const call::CaseMndcRow& row) {
    return "VALOR_1 " + base::plain_decimal(row.VALOR_1) + ", VALOR_2 " + base::plain_decimal(row.VALOR_2);
}

// The index rows of the loan type's origins (on either side) that differ.
void index_rows(Changes& c, const KeptRun& ra, const call::CaseCmp* a, const KeptRun& rb, const call::CaseCmp* b) {
    std::set<std::string> origins;
    for (const call::CaseCmp* type : {a, b}) {
        if (!type) continue;
        for (const std::string* origin : {&type->Origen_i, &type->Origen_iM})
            if (!origin->empty()) origins.insert(*origin);
    }
    if (origins.empty()) return;
    const auto before = rows_of(ra, origins);
    const auto after = rows_of(rb, origins);
    const auto before_ranges = date_ranges(before);
    const auto after_ranges = date_ranges(after);
    std::set<IndexKey> keys;
    for (const auto& [key, row] : before) keys.insert(key);
    for (const auto& [key, row] : after) keys.insert(key);
    for (const IndexKey& key : keys) {
        const std::string field = "MNDC " + key.first + " " + key.second;
        auto x = before.find(key);
        auto y = after.find(key);
        if (x == before.end()) {
            if (row_counts(key, before_ranges, date_text(rb.inputs.pcpr.F_FINAL))) c.add(Moved::index, field, "", index_values(*y->second));
        } else if (y == after.end()) {
            if (row_counts(key, after_ranges, date_text(ra.inputs.pcpr.F_FINAL))) c.add(Moved::index, field, index_values(*x->second), "");
        } else {
            c.number(Moved::index, field + " VALOR_1", x->second->VALOR_1, y->second->VALOR_1);
            c.number(Moved::index, field + " VALOR_2", x->second->VALOR_2, y->second->VALOR_2);
        }
    }
}

void run_fields(Changes& c, const RunInputs& a, const RunInputs& b) {
    if (a.period.year != b.period.year || a.period.month != b.period.month) c.add(Moved::days, "period", a.period.text(), b.period.text());
    c.date(Moved::days, "PCPR F_INICIAL", a.pcpr.F_INICIAL, b.pcpr.F_INICIAL);
    c.date(Moved::days, "PCPR F_FINAL", a.pcpr.F_FINAL, b.pcpr.F_FINAL);
    c.text(Moved::codes, "run codes", a.codes, b.codes);
    std::set<std::string> names;
    for (const auto& [name, value] : a.settings) names.insert(name);
    for (const auto& [name, value] : b.settings) names.insert(name);
    for (const std::string& name : names) {
        auto x = a.settings.find(name);
        auto y = b.settings.find(name);
        const std::string before = x == a.settings.end() ? "" : quoted(x->second);
        const std::string after = y == b.settings.end() ? "" : quoted(y->second);
        if (before != after) c.add(Moved::settings, "SETTINGS " + name, before, after);
    }
}

} // namespace

const char* moved_name(Moved moved) {
    for (const Name& name : kNames)
        if (name.moved == moved) return name.text;
    return "";
}

std::optional<Moved> moved_named(std::string_view text) {
    for (const Name& name : kNames)
        if (text == name.text) return name.moved;
    return std::nullopt;
}

std::string moved_names() {
    std::string names;
    for (const Name& name : kNames) names += (names.empty() ? "" : ", ") + std::string(name.text);
    return names;
}

std::vector<InputChange> input_changes(const KeptRun& before_run, const KeptLoan* before, const KeptRun& after_run, const KeptLoan* after) {
    Changes c;
    if (!before && !after) return {};
    if (!before) {
        c.add(Moved::new_loan, "loan", "", after->loan.msp.N_PRESTAMO);
        return c.list;
    }
    if (!after) {
        c.add(Moved::gone, "loan", before->loan.msp.N_PRESTAMO, "");
        return c.list;
    }
    loan_fields(c, *before, *after);
    const call::CaseCmp* a = type_of(before_run, before->loan);
    const call::CaseCmp* b = type_of(after_run, after->loan);
    if (a && b) type_fields(c, *a, *b);
    index_rows(c, before_run, a, after_run, b);
    run_fields(c, before_run.inputs, after_run.inputs);
    return c.list;
}

std::vector<Moved> moved_kinds(const std::vector<InputChange>& changes) {
    std::vector<Moved> kinds;
    for (const Name& name : kNames)
        if (std::any_of(changes.begin(), changes.end(), [&](const InputChange& change) { return change.moved == name.moved; }))
            kinds.push_back(name.moved);
    return kinds;
}

std::string moved_text(const std::vector<Moved>& kinds, std::string_view separator) {
    std::string text;
    for (Moved moved : kinds) {
        if (!text.empty()) text += separator;
        text += moved_name(moved);
    }
    return text;
}

} // namespace trelm::payroll
