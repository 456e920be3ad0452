// What must hold after every call of TRELM, whatever the host state it started from: the
// fuzz target's checks. Each check aborts with a message naming what did not hold
// (fuzz/violation.h).
//
// - at most four entries, which are the k, i, S and iM lines in that order, each at most once
//   (process type P: no iM line), each with a value greater than 0, a concept code that is not
//   blank and of at most 4 characters, an origin of at most 3, and the entry buffer's other
//   bytes as the host left them;
// - at most two statements on MNDC, each of exactly the form the module builds for
//   CMP.Origen_i or CMP.Origen_iM (two: Origen_i first; process type P: at most one), and one stop prompt for
//   each statement that failed;
// - the loan row rewritten at most once and never for process type P; MSP.VLR_K changed only
//   with a rewrite; no other byte of MSP, CMP, PCPR or the globals changed;
// - balance requests in the order the module makes them (outstanding, interest base, iM
//   base), none for process type P;
// - trace records of exactly 1500 bytes; a traced call writes three to ten lines, starting
//   with T1.
//
// One thread at a time; pure apart from aborting.
#ifndef TRELM_FUZZ_INVARIANTS_H
#define TRELM_FUZZ_INVARIANTS_H

#include "fuzz/call_record.h"
#include "fuzz/host_image.h"

namespace trelm::fuzz {

// Checks one call that started from image.
void check_call(const HostImage& image, const CallRecord& call);

// Checks that two calls from the same host state did exactly the same: nothing survives from
// one call to the next inside the module.
void check_same_call(const CallRecord& first, const CallRecord& second);

} // namespace trelm::fuzz

#endif // TRELM_FUZZ_INVARIANTS_H
