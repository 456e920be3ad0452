// What one call of TRELM did, as the reference host saw it, and the host state it left: the
// material the fuzz target checks its invariants on (fuzz/invariants.h).
//
// run_call() puts a HostImage into the calling thread's reference host, calls TRELM once and
// collects the record; one thread at a time (the host's globals are process-wide).
#ifndef TRELM_FUZZ_CALL_RECORD_H
#define TRELM_FUZZ_CALL_RECORD_H

#include <string>
#include <vector>

#include "fuzz/host_image.h"
#include "refhost/brantel_session.h"
#include "refhost/session.h"

namespace trelm::fuzz {

struct CallRecord {
    std::vector<TAB_N_Entry> entries;       // appended to GLO_TAB_N, in order
    std::vector<std::string> statements;    // set on MNDC, as the back end received them
    std::vector<std::string> prompts;       // stop-prompt texts shown
    std::vector<std::string> trace;         // RRU records appended, whole (1500 bytes each)
    std::vector<refhost::BalanceKind> requests; // O_SLDMSP requests, in order
    std::vector<refhost::HostFailure> failures; // host operations that did not do their work
    int rewrite_attempts = 0;               // VSD_Rewrite calls, landed or not
    int append_attempts = 0;                // VSD_TAB_N_Add calls, landed or not
    int trace_attempts = 0;                 // VSD_Append calls, landed or not

    // The host data after the call.
    MSP_Record msp{};
    CMP_Record cmp{};
    PCPR_Record pcpr{};
    TAB_N_Entry entry_buffer{};
    char ano[GLO_TEXT_CAPACITY] = {};
    char mes[GLO_TEXT_CAPACITY] = {};
    char string[GLO_TEXT_CAPACITY] = {};
    LONG numero = 0;
    REAL valores = 0.0;
    REAL tasa = 0.0;
};

// Resets the reference host, puts image in place with index behind the MNDC file (not owned;
// it must outlive the call), calls TRELM and answers what it did. The host is reset again
// afterwards, so no statement result outlives index.
CallRecord run_call(const HostImage& image, refhost::IndexBackend* index);

} // namespace trelm::fuzz

#endif // TRELM_FUZZ_CALL_RECORD_H
