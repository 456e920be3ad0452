// One call of TRELM, made the one way every caller makes it (`trelm call`, the period run,
// explain, the tests, the benchmark): a fresh host holding the case, the caller's services
// plugged in, TRELM called once through the loaded module, the effects read back.
//
// Threads: works on the calling thread's reference-host session and on the process-wide
// globals and queue, so one thread at a time makes calls.
#ifndef TRELM_CALL_CALL_ONCE_H
#define TRELM_CALL_CALL_ONCE_H

#include <functional>
#include <string>
#include <string_view>

#include "call/case_file.h"
#include "call/effects.h"
#include "call/module_loader.h"
#include "host/records.h"

namespace trelm::refhost {
class IndexBackend;
}

namespace trelm::call {

// What stands behind the host's files during the call; see refhost::Session for each. A member
// left empty leaves the reference host's own: the case's MNDC rows, rewrites accepted, trace
// lines kept in the journal, prompts on standard error.
struct Hooks {
    refhost::IndexBackend* index = nullptr; // not owned; null: the case's own rows (Case::mndc)
    std::function<bool(const MSP_Record& row, std::string& error)> on_rewrite;
    std::function<bool(std::string_view line, std::string& error)> on_trace;
    std::function<void(std::string_view text)> on_prompt;
};

// A seam between the host set up for a call and the module: call_once() hands the host to
// wrap() once the case and the hooks are in place and just before TRELM is called, so that a
// wrapper can stand around the host's services (the MNDC back end, the sinks, the source of
// balances) of the calling thread's session. Tests use it to make a service fail
// (testing/host_faults.h); the product sets none.
class HostWrapper {
  public:
    virtual ~HostWrapper() = default;
    // Wraps the services of the calling thread's host for the call of c.
    virtual void wrap(const Case& c) = 0;
};

// Resets the calling thread's host, puts c in place (globals, records, settings, balances),
// plugs hooks in, lets wrapper wrap the host when one is given, calls TRELM once and answers
// what the call did. Throws std::runtime_error when the case's own MNDC rows cannot be held.
// When the call returns, the case's own MNDC database is unplugged again; the caller's hooks
// stay plugged in until the next reset_host_state() (host_setup.h): reset before what they
// point to goes.
Effects call_once(const Module& module, const Case& c, const Hooks& hooks = {}, HostWrapper* wrapper = nullptr);
// The same, with the effects put into an Effects given (collect_effects(Effects&)), so that a
// caller making one call after another reuses its room.
void call_once(const Module& module, const Case& c, const Hooks& hooks, HostWrapper* wrapper, Effects& effects);

} // namespace trelm::call

#endif // TRELM_CALL_CALL_ONCE_H
