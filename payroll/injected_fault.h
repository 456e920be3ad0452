// A host fault injected into a payroll run for testing: the value of the environment variable
// TRELM_FAULT, which `trelm run` alone reads. It makes one host operation fail, as a broken
// disk or server would, for every loan or for one loan only:
//
//   set_sql        the MNDC statement fails
//   read_at:N      the read-next with 0-based index N of each MNDC statement fails
//   rewrite        the MSP row rewrite does not land
//   trace_append   the RRU append does not land
//   queue_append   the GLO_TAB_N append does not land
//   balance        every O_SLDMSP balance request fails
//
// each optionally followed by @LOAN (a loan number: only that loan's call meets the fault).
//
// Threads: parse_injected_fault is pure; apply works on the calling thread's host.
#ifndef TRELM_PAYROLL_INJECTED_FAULT_H
#define TRELM_PAYROLL_INJECTED_FAULT_H

#include <string>
#include <string_view>

#include "refhost/session.h"

namespace trelm::payroll {

struct InjectedFault {
    refhost::Faults faults;     // the data module's operations that fail
    bool fail_balances = false; // every balance request fails
    std::string loan;           // the only loan that meets the fault; "" for every loan

    // Puts the fault in place on the calling thread's host for the call of loan_number, after
    // the host has been set up for it; does nothing for another loan than the one named.
    void apply(std::string_view loan_number) const;
};

// The fault that text (TRELM_FAULT's value) names; throws DbError saying what is wrong with
// it and which values are accepted.
InjectedFault parse_injected_fault(std::string_view text);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_INJECTED_FAULT_H
