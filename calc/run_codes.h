// The run codes a payroll host passes in GLO_STRING: the process type and the rate source, the
// first two characters of the text once its trailing blanks are removed, each a space where
// there is no such character. Process type P takes the instalment count, the balance and the
// interest base from the caller.
//
// Header-only and standard-library only: the module reads its codes by this rule, and the
// payroll run uses the same rule to tell what the module did, without anything more being
// exported from libtrelm.so. Pure functions: callable from any thread.
#ifndef TRELM_CALC_RUN_CODES_H
#define TRELM_CALC_RUN_CODES_H

#include <string_view>

#include "calc/field_text.h"

namespace trelm::calc {

struct RunCodes {
    char process_type = ' ';
    char rate_source = ' ';
};

// The codes of the text that GLO_STRING holds.
inline RunCodes read_run_codes(std::string_view codes) {
    codes = trim_trailing(codes);
    RunCodes r;
    if (codes.size() > 0) r.process_type = codes[0];
    if (codes.size() > 1) r.rate_source = codes[1];
    return r;
}

// Whether a process type is P (either case).
inline bool is_process_type_p(char process_type) { return code_is(process_type, "P"); }

// Whether the run codes give process type P.
inline bool process_type_is_p(std::string_view codes) { return is_process_type_p(read_run_codes(codes).process_type); }

// Whether a rate source is F (either case): an index-linked rate taken from the caller.
inline bool is_rate_source_f(char rate_source) { return code_is(rate_source, "F"); }

// Whether the run codes give rate source F.
inline bool rate_source_is_f(std::string_view codes) { return is_rate_source_f(read_run_codes(codes).rate_source); }

} // namespace trelm::calc

#endif // TRELM_CALC_RUN_CODES_H
