// The function library's per-thread state.
#include "refhost/brantel_session.h"

#include <stdexcept>

namespace trelm::refhost {

const char* balance_kind_name(BalanceKind kind) {
    switch (kind) {
    case BalanceKind::outstanding: return "outstanding";
    case BalanceKind::interest_base: return "interest_base";
    case BalanceKind::im_base: return "im_base";
    }
    throw std::invalid_argument("balance_kind_name: no balance kind has the value " + std::to_string(static_cast<int>(kind)));
}

void BrantelSession::reset() {
    settings.clear();
    balances = Balances{};
    requests.clear();
    failures.clear();
    on_balance = nullptr;
}

// As the data module's session: created on first use, then looked up through a plain
// thread-local pointer with no initialisation guard (each balance request and every call's
// setup look it up), in the default TLS model so that the library can be opened late.
namespace {

constinit thread_local BrantelSession* current_brantel_session = nullptr;

BrantelSession& create_brantel_session() {
    thread_local BrantelSession owned;
    current_brantel_session = &owned;
    return owned;
}

} // namespace

BrantelSession& brantel_session() {
    BrantelSession* s = current_brantel_session;
    return s != nullptr ? *s : create_brantel_session();
}

} // namespace trelm::refhost
