// A host wrapper (call::HostWrapper) that injects a named fault into the calls it wraps: into
// every call, or only into the call of the loan the fault names.
//
// Threads: as FaultInjector (host_faults.h).
#ifndef TRELM_TESTING_FAULTY_HOST_H
#define TRELM_TESTING_FAULTY_HOST_H

#include "call/call_once.h"
#include "testing/host_faults.h"

namespace trelm::testing {

class FaultyHost final : public call::HostWrapper {
  public:
    explicit FaultyHost(NamedFault fault) : fault_(std::move(fault)) {}
    void wrap(const call::Case& c) override;

  private:
    NamedFault fault_;
    FaultInjector injector_;
};

} // namespace trelm::testing

#endif // TRELM_TESTING_FAULTY_HOST_H
