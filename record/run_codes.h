// The run codes a payroll run hands the module in GLO_STRING: the process type is its first
// character and the rate source its second, read with the trailing blanks removed, each a
// blank when there is no such character; further characters are ignored. Process type P
// (or p) takes the installment count, balance and interest base from the caller (the loan
// row's GLO_ columns) and leaves out the proration and the iM line; rate source F (or f)
// takes an index-linked interest rate from the caller (GLO_TASA) instead of the index table.
// So rate source F alone is " F": with a leading blank. The rule that reads them is the
// module's own (calc/run_codes.h); this is how the commands make and describe them.
//
// Pure functions: callable from any thread.
#ifndef TRELM_RECORD_RUN_CODES_H
#define TRELM_RECORD_RUN_CODES_H

#include <string>
#include <string_view>

namespace trelm::payroll {

// GLO_STRING for the named codes, each one letter or digit or "" for none: the process type,
// then the rate source; a rate source without a process type follows a blank (" F"). Throws
// a bad-input error naming the option (--process-type, --rate-source) for any other value.
std::string compose_run_codes(const std::string& process_type, const std::string& rate_source);

// Throws a bad-input error when raw run codes (--codes) do not fit GLO_STRING.
void check_run_codes(const std::string& codes);

// How the module reads the codes, for people: process type "P" (count, balance and
// interest base from the loan rows' GLO_ columns), rate source "F" (GLO_TASA), and what is
// ignored.
std::string describe_run_codes(std::string_view codes);

} // namespace trelm::payroll

#endif // TRELM_RECORD_RUN_CODES_H
