// What a run stores must be finite numbers: a line's value or factor, the loan row's rewritten
// amounts and every total. A loan whose inputs are large enough for the calculation to go
// beyond the largest double (a rate of 1e300, a balance of 1e308) would otherwise land
// infinities that every reader of the record then refuses. These checks name the loan, what
// would not be finite and the loan's inputs, as bad input: the run stops before its commit.
//
// Threads: plain functions.
#ifndef TRELM_PAYROLL_FINITE_VALUES_H
#define TRELM_PAYROLL_FINITE_VALUES_H

#include <map>
#include <string>

#include "call/case_file.h"
#include "call/effects.h"
#include "host/records.h"
#include "record/run_store.h"

namespace trelm::payroll {

// The loan's numeric inputs as a message names them: its MSP amounts and counts, its balances
// and the rates and points of its loan type (loan_type, the MSP row's TIPO).
std::string loan_inputs_text(const call::Case& loan, const std::string& loan_type);

// What of the rewritten loan record is not finite ("VLR_K inf"), or "" when all of it is.
std::string non_finite_rewrite(const MSP_Record& record);

// Throws a bad-input error naming the loan of loan_case when unwritable (non_finite_rewrite's answer)
// is not "" or when a line of effects has a value or factor that is not finite.
void check_finite_effects(const call::Case& loan_case, const std::string& loan_type, const std::string& unwritable,
                          const call::Effects& effects);

// Throws a bad-input error when a total of concepts is not finite, naming the loan whose lines were
// added last (loan_case), whose lines took it there.
void check_finite_totals(const std::map<std::string, ConceptTotals>& concepts, const call::Case& loan_case, const std::string& loan_type);

// Throws a bad-input error when the totals of concepts, each finite, add up to a number that is not
// (the summary's total of all concepts), naming each.
void check_finite_sum(const std::map<std::string, ConceptTotals>& concepts);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_FINITE_VALUES_H
