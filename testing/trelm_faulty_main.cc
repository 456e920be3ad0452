// trelm_faulty: the trelm tool as tests build it, for the run's fault tests. It is the shipped
// tool (tool/tool_main.h) with one addition: the environment variable TRELM_FAULT names a host
// fault (testing/host_faults.h) that every call of `trelm run` meets, or only the call of the
// loan it names. Built with the tests only; never installed.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "testing/faulty_host.h"
#include "tool/exit_status.h"
#include "tool/tool_main.h"

int main(int argc, char** argv) {
    std::optional<trelm::testing::FaultyHost> host;
    if (const char* fault = std::getenv("TRELM_FAULT"); fault != nullptr && *fault != '\0') {
        try {
            host.emplace(trelm::testing::parse_named_fault(fault));
        } catch (const std::invalid_argument& e) {
            std::cerr << "trelm_faulty: " << e.what() << "\n";
            return trelm::tool::kExitBadInput;
        }
        std::cerr << "trelm_faulty: TRELM_FAULT=" << fault << ": a host fault is injected\n";
    }
    return trelm::tool::tool_main(argc, argv, host ? &*host : nullptr);
}
