// One call of TRELM (see call_once.h).
#include "call/call_once.h"

#include <optional>

#include "call/host_setup.h"
#include "refhost/session.h"

namespace trelm::call {

Effects call_once(const Module& module, const Case& c, const Hooks& hooks, HostWrapper* wrapper) {
    Effects effects;
    call_once(module, c, hooks, wrapper, effects);
    return effects;
}

void call_once(const Module& module, const Case& c, const Hooks& hooks, HostWrapper* wrapper, Effects& effects) {
    std::optional<CaseIndex> own_index;
    if (hooks.index == nullptr) own_index.emplace(c.mndc);
    reset_to_case(c);
    refhost::Session& session = refhost::session();
    session.index = own_index ? &own_index->backend() : hooks.index;
    session.on_rewrite = hooks.on_rewrite;
    session.on_trace = hooks.on_trace;
    session.on_prompt = hooks.on_prompt;
    if (wrapper != nullptr) wrapper->wrap(c);
    struct Unplug {
        bool own;
        ~Unplug() {
            if (!own) return;
            // The case's database goes with this call: no result of it stays behind.
            refhost::Session& s = refhost::session();
            s.access_mndc.drop_cursor();
            s.index = nullptr;
        }
    } unplug{own_index.has_value()};
    module.call();
    collect_effects(effects);
}

} // namespace trelm::call
