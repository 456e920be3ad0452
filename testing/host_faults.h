// Host faults for tests: wrappers around the reference host's services (the MNDC back end, the
// sinks of rewrites, trace lines and queue entries, the source of balances) that make named
// operations fail, as a broken disk or server would, and let every other call through.
//
// The product carries no fault switch: a test puts the wrappers in place on a host that is
// already set up for a call, directly (FaultInjector) or through call_once()'s seam
// (FaultyHost, which the test build of the tool, trelm_faulty, uses).
//
// Threads: a FaultInjector works on the calling thread's host; one thread at a time.
#ifndef TRELM_TESTING_HOST_FAULTS_H
#define TRELM_TESTING_HOST_FAULTS_H

#include <memory>
#include <string>
#include <string_view>

#include "refhost/index_backend.h"

namespace trelm::testing {

// The host operations to fail.
struct HostFaults {
    bool set_sql = false;      // every MNDC statement fails
    int read_at = -1;          // the read-next with this 0-based index within each statement fails
    bool rewrite = false;      // the MSP rewrite does not land
    bool trace_append = false; // the RRU append does not land
    bool queue_append = false; // the GLO_TAB_N append does not land
    bool balance = false;      // every O_SLDMSP balance request fails
};

// An MNDC back end that forwards every statement and read to target, failing every statement
// (fail_statements) or the read with index fail_read_at of each statement (-1: none).
class FaultyIndex final : public refhost::IndexBackend {
  public:
    // target may be null when fail_statements: then no statement reaches it.
    FaultyIndex(refhost::IndexBackend* target, bool fail_statements, int fail_read_at);
    std::unique_ptr<refhost::IndexCursor> run(const std::string& statement, std::string& error) override;

  private:
    refhost::IndexBackend* target_;
    bool fail_statements_;
    int fail_read_at_;
};

// Puts wrappers for faults around the services of the calling thread's host as they are now
// (after the host is set up for the call): the MNDC back end, the rewrite, trace and queue
// sinks, the source of balances. Keep the injector alive while the host may use its index.
class FaultInjector {
  public:
    void inject(const HostFaults& faults);

  private:
    std::unique_ptr<FaultyIndex> index_;
};

// A fault as the test build of the tool takes it from TRELM_FAULT: the operation, optionally
// followed by @LOAN (only that loan's call meets it):
//   set_sql | read_at:N | rewrite | trace_append | queue_append | balance
struct NamedFault {
    HostFaults faults;
    std::string loan; // "" for every loan
};

// The fault that text names; throws std::invalid_argument saying what is wrong with it and
// which values are accepted.
NamedFault parse_named_fault(std::string_view text);

} // namespace trelm::testing

#endif // TRELM_TESTING_HOST_FAULTS_H
