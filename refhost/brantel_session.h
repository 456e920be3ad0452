// Control side of the reference host's function library (libbrantel.so): the settings store
// behind LEERVSV, the balances behind O_SLDMSP, and the log of balance requests.
//
// Threads: per thread, like the data module's Session.
#ifndef TRELM_REFHOST_BRANTEL_SESSION_H
#define TRELM_REFHOST_BRANTEL_SESSION_H

#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "refhost/host_failure.h"

#define BRANTEL_CONTROL_API __attribute__((visibility("default")))

namespace trelm::refhost {

// The three balance requests that O_SLDMSP tells apart by its selectors.
enum class BalanceKind { outstanding, interest_base, im_base };

// "outstanding", "interest_base" or "im_base".
BRANTEL_CONTROL_API const char* balance_kind_name(BalanceKind kind);

// The balances of a loan, one for each kind of request; a kind not given is 0. A fixed table,
// not a map: it is filled for every loan of a run.
class Balances {
  public:
    Balances() = default;
    Balances(std::initializer_list<std::pair<BalanceKind, double>> given) {
        for (const auto& [kind, value] : given) (*this)[kind] = value;
    }
    double& operator[](BalanceKind kind) { return values_[index(kind)]; }
    double operator[](BalanceKind kind) const { return values_[index(kind)]; }
    bool operator==(const Balances&) const = default;

  private:
    static std::size_t index(BalanceKind kind) { return static_cast<std::size_t>(kind); }
    std::array<double, 3> values_{};
};

struct BalanceRequest {
    BalanceKind kind;
    std::string loan;         // loan number as passed
    std::string concept_code; // concept code as passed
};

struct BRANTEL_CONTROL_API BrantelSession {
    // Settings that LEERVSV answers; a key that is not here answers "".
    std::map<std::string, std::string> settings;
    // Balances of the current loan, by request kind.
    Balances balances;
    // Every O_SLDMSP request made, in order (unrecognised selectors are not logged as one of these).
    std::vector<BalanceRequest> requests;
    // Requests that could not be answered (missing arguments, unrecognised selectors, a source
    // of balances that failed), each with why.
    std::vector<HostFailure> failures;
    // Source of the balances that O_SLDMSP answers: sets value and answers true, or answers
    // false with error set when the balance could not be had (O_SLDMSP then answers 0 and notes
    // the failure). Null: the balances map answers.
    std::function<bool(const BalanceRequest& request, double& value, std::string& error)> on_balance;

    void reset();
};

// The calling thread's function-library state; created on first use.
BRANTEL_CONTROL_API BrantelSession& brantel_session();

} // namespace trelm::refhost

#endif // TRELM_REFHOST_BRANTEL_SESSION_H
