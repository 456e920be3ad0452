// The effects of one call of TRELM on the reference host, and their JSON form as `trelm call`
// prints it: TAB_N, MSP, RRU, sql, balance_requests, prompts, in that order.
//
// collect_effects() reads the calling thread's session and the process-wide queue, so it is
// meaningful right after a call made on a host that reset_host_state() (host_setup.h) cleared.
#ifndef TRELM_CALL_EFFECTS_H
#define TRELM_CALL_EFFECTS_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "refhost/host_failure.h"

namespace trelm::call {

// One entry appended to GLO_TAB_N: its four fields, texts up to their terminator.
struct PostedEntry {
    std::string Concepto;
    double Valor = 0.0;
    std::string Origen;
    double Factor = 0.0;
};

struct Effects {
    std::vector<PostedEntry> tab_n;                  // entries appended to GLO_TAB_N, in order
    double vlr_k = 0.0;                              // MSP:VLR_K as the loan record holds it now
    bool rewritten = false;                          // whether the loan row was rewritten
    std::vector<std::string> rru;                    // trace lines, trailing pad spaces removed
    std::vector<std::string> sql;                    // statements set on MNDC, as received
    std::vector<std::string> balance_requests;       // "outstanding", "interest_base", "im_base"
    std::vector<std::string> prompts;                // stop-prompt texts shown
    std::vector<refhost::HostFailure> host_failures; // host operations that did not do their work
};

// Reads what the calls since the last reset did from the reference host.
Effects collect_effects();
// The same into an Effects given, whatever it held, reusing the room its lists and texts
// already have: a caller that makes call after call and keeps one Effects allocates nothing
// for them once they are large enough.
void collect_effects(Effects& into);

// A trace record without the spaces that pad it to its full width.
std::string trim_trace_line(const std::string& line);

// The effects as the JSON object of the case format; non-finite numbers become "inf", "-inf"
// or "nan". host_failures are not part of it.
nlohmann::ordered_json effects_to_json(const Effects& effects);

// The JSON text `trelm call` prints, ending with a newline. Bytes that are not UTF-8 (a text
// cut inside a character) are shown as U+FFFD.
std::string format_effects(const Effects& effects);

} // namespace trelm::call

#endif // TRELM_CALL_EFFECTS_H
