// A loan of the payroll database as a case (call/case_file.h): the host state that `trelm
// call` would build for the same loan, so that a run and a replayed call put exactly the same
// records, globals, settings and balances in place (both go through call/host_setup.h).
//
// Pure functions: callable from any thread.
#ifndef TRELM_PAYROLL_LOAN_CASE_H
#define TRELM_PAYROLL_LOAN_CASE_H

#include "call/case_file.h"
#include "record/loan_reader.h"
#include "record/run_inputs.h"

namespace trelm::payroll {

// The case of loan in a run with these inputs: GLO_ANO, GLO_MES and GLO_STRING from the run;
// GLO_NUMERO, GLO_VALORES and GLO_TASA from the loan's row; the loan's MSP row, its loan
// type's CMP row, the period's PCPR row, the settings and the loan's balances. Its MNDC is left
// empty: a run reads the database's own index table. Throws base::Error naming the loan when its
// loan type is not in CMP.
call::Case loan_case(const RunInputs& inputs, const LoanRow& loan);

// The same into c, which may hold the case of another loan: a run keeps one case from loan to
// loan, so that filling it reuses the room its texts and settings already have.
void fill_loan_case(const RunInputs& inputs, const LoanRow& loan, call::Case& c);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_LOAN_CASE_H
