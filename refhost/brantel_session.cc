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

BrantelSession& brantel_session() {
    thread_local BrantelSession s;
    return s;
}

} // namespace trelm::refhost
