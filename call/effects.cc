// Collecting and printing the effects of one call (see effects.h).
#include "call/effects.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "base/number_text.h"
#include "calc/field_text.h"
#include "call/json_text.h"
#include "host/records.h"
#include "refhost/brantel_session.h"
#include "refhost/session.h"

namespace trelm::call {
namespace {

using nlohmann::ordered_json;

// A text of the effects made to hold text: most calls of a run post the same concept and origin
// codes and ask the same balances as the call before, which then cost one comparison.
void keep_text(std::string& kept, std::string_view text) {
    if (kept.size() != text.size() || std::memcmp(kept.data(), text.data(), text.size()) != 0) kept.assign(text);
}

} // namespace

std::string trim_trace_line(const std::string& line) { return std::string(calc::trim_trailing(line)); }

Effects collect_effects() {
    Effects e;
    collect_effects(e);
    return e;
}

// Every element is assigned in place (a vector's copy assignment does the same), so texts keep
// their buffers from one call to the next.
void collect_effects(Effects& e) {
    const std::vector<TAB_N_Entry>& queue = refhost::queue();
    e.tab_n.resize(queue.size());
    for (std::size_t i = 0; i < queue.size(); ++i) {
        PostedEntry& out = e.tab_n[i];
        keep_text(out.Concepto, calc::field_text(queue[i].Concepto));
        out.Valor = queue[i].Valor;
        keep_text(out.Origen, calc::field_text(queue[i].Origen));
        out.Factor = queue[i].Factor;
    }

    const refhost::Session& s = refhost::session();
    e.vlr_k = s.msp.VLR_K;
    e.rewritten = s.journal.rewrites > 0;
    e.rru.resize(s.journal.trace.size());
    for (std::size_t i = 0; i < s.journal.trace.size(); ++i) e.rru[i].assign(calc::trim_trailing(s.journal.trace[i]));
    e.sql = s.journal.statements;
    e.prompts = s.journal.prompts;
    e.host_failures = s.journal.failures;

    const refhost::BrantelSession& b = refhost::brantel_session();
    e.balance_requests.resize(b.requests.size());
    for (std::size_t i = 0; i < b.requests.size(); ++i) keep_text(e.balance_requests[i], refhost::balance_kind_name(b.requests[i].kind));
    e.host_failures.insert(e.host_failures.end(), b.failures.begin(), b.failures.end());
}

ordered_json effects_to_json(const Effects& effects) {
    ordered_json tab_n = ordered_json::array();
    for (const PostedEntry& entry : effects.tab_n) {
        tab_n.push_back(ordered_json{{"Concepto", entry.Concepto},
                                     {"Valor", base::json_number<ordered_json>(entry.Valor)},
                                     {"Origen", entry.Origen},
                                     {"Factor", base::json_number<ordered_json>(entry.Factor)}});
    }
    ordered_json out;
    out["TAB_N"] = std::move(tab_n);
    out["MSP"] = ordered_json{{"VLR_K", base::json_number<ordered_json>(effects.vlr_k)}, {"rewritten", effects.rewritten}};
    out["RRU"] = effects.rru;
    out["sql"] = effects.sql;
    out["balance_requests"] = effects.balance_requests;
    out["prompts"] = effects.prompts;
    return out;
}

std::string format_effects(const Effects& effects) { return json_text(effects_to_json(effects), JsonLayout::indented) + "\n"; }

} // namespace trelm::call
