// What moved between two calls of one loan: each input that differs between what two runs
// kept of it (kept_inputs.h), or between what a run kept and what the tables hold now, named
// by table and field with its value before and after, and the kind of input it is.
//
// Pure functions over the kept inputs: callable from any thread.
#ifndef TRELM_RECORD_INPUT_CHANGES_H
#define TRELM_RECORD_INPUT_CHANGES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/kept_inputs.h"

namespace trelm::payroll {

// The kind of input that moved, in the order they are named.
enum class Moved {
    new_loan, // the loan was not in the run before
    gone,     // the loan is not in the run after
    balance,  // a balance O_SLDMSP answers (BALANCES)
    rate,     // a rate or points of the loan type (CMP), or the rate supplied for rate source F
    index,    // an index row of one of the loan type's origins (MNDC)
    days,     // what the proration days come from: the period, its dates, the loan's dates
    codes,    // the run codes
    loan,     // another field of the loan row (MSP), or a count or balance supplied for process type P
    type,     // another field of the loan type (CMP), or another loan type
    settings, // a setting (SETTINGS)
};

// "new", "gone", "balance", "rate", "index", "days", "codes", "loan", "type", "settings".
const char* moved_name(Moved moved);
// The kind named so, or nothing.
std::optional<Moved> moved_named(std::string_view name);
// Every name, comma-separated, for messages.
std::string moved_names();

// One input that differs.
struct InputChange {
    Moved moved = Moved::loan;
    std::string field;  // "BALANCES outstanding", "CMP Tasa_i", "MNDC UVR 2024-05-01 VALOR_1", "run codes"
    std::string before; // as people read it ("" when there was none)
    std::string after;
};

// The inputs that differ between the loan's call in one run and in another; a loan missing on
// one side (null) is one change, new or gone. Amounts show as money, with every digit when
// the money text would hide the difference.
std::vector<InputChange> input_changes(const KeptRun& before_run, const KeptLoan* before, const KeptRun& after_run, const KeptLoan* after);

// The kinds among the changes, each once, in the order of Moved.
std::vector<Moved> moved_kinds(const std::vector<InputChange>& changes);

// "balance, rate" (the names joined by separator), or "" for none.
std::string moved_text(const std::vector<Moved>& kinds, std::string_view separator = ", ");

} // namespace trelm::payroll

#endif // TRELM_RECORD_INPUT_CHANGES_H
