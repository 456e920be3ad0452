// A loan's case built in code, for the tests and benchmarks that need a loan without a case
// file: the parts every such loan shares, which each caller completes with what it is about
// (rate type, origins, rates, balances, index rows).
#ifndef TRELM_TESTING_SAMPLE_CASE_H
#define TRELM_TESTING_SAMPLE_CASE_H

#include <string>

#include "call/case_file.h"
#include "host/types.h"

namespace trelm::testing {

// A loan of employee E-1 numbered loan_number, settled in the period October 2021 (GLO_ANO
// "2021", GLO_MES "10", PCPR from 2021-10-01 to 2021-10-31): 12 instalments, divisor 1, its k
// and i dates both start, concepts K01, I01, S01 and M01, the insurance rate 0.48. Every other
// field is the case format's default.
call::Case sample_case(const std::string& loan_number, DATE start);

} // namespace trelm::testing

#endif // TRELM_TESTING_SAMPLE_CASE_H
