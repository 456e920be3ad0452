// What a payroll run takes from the database before its first loan: the payroll period's
// PCPR row, the settings behind LEERVSV and the loan types of CMP, every value checked; and
// the check of every MNDC row's values, which the module's statements read later.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_RECORD_RUN_INPUTS_H
#define TRELM_RECORD_RUN_INPUTS_H

#include <map>
#include <string>

#include "call/case_file.h"
#include "db/connection.h"
#include "record/period.h"

namespace trelm::payroll {

struct RunInputs {
    Period period;
    std::string year_text;                           // the period's year and month as GLO_ANO and GLO_MES
    std::string month_text;                          // receive them, formatted once for every loan
    std::string codes;                               // the run codes, what GLO_STRING receives
    call::CasePcpr pcpr;                             // the period's PCPR row
    std::map<std::string, std::string> settings;     // SETTINGS, by name
    std::map<std::string, call::CaseCmp> loan_types; // CMP, by loan type key TIPO
};

// Reads the inputs of a run of period with the given run codes. Throws a bad-input error when the
// period has no PCPR row, or when a stored value of PCPR, SETTINGS, CMP or MNDC has the wrong
// type (naming table, row and column); base::Error when the back end fails.
RunInputs load_run_inputs(db::Connection& connection, const Period& period, const std::string& codes);

// The SETTINGS key of the currency's decimals: how many decimals people read in every amount
// (a whole number 0 to 6; 2 when the setting is absent or empty).
inline constexpr const char* kCurrencyDecimalsSetting = "TRELM:CURRENCY_DECIMALS";

// The currency's decimals as the payroll's settings give them (kCurrencyDecimalsSetting): each
// command reads them once. Throws BadInput naming the setting for any other value.
int currency_decimals(db::Connection& connection);

} // namespace trelm::payroll

#endif // TRELM_RECORD_RUN_INPUTS_H
