// The run codes on the command line of `trelm run` and `trelm explain`: the named codes
// --process-type and --rate-source, or the raw --codes text that a host passes as it stands
// (record/run_codes.h); one or the other.
//
// Threads: used while the command line is built and read, on the main thread.
#ifndef TRELM_TOOL_RUN_CODE_OPTIONS_H
#define TRELM_TOOL_RUN_CODE_OPTIONS_H

#include <string>

#include <CLI/CLI.hpp>

namespace trelm::tool {

class RunCodeOptions {
  public:
    // Adds --process-type, --rate-source and --codes to command; REQUIRES: the object outlives it.
    void add_to(CLI::App* command);
    // GLO_STRING as the options give it; throws a bad-input error for a named code that is not one letter
    // or digit, or codes that GLO_STRING cannot hold.
    std::string codes() const;

  private:
    std::string raw_;
    std::string process_type_;
    std::string rate_source_;
    CLI::Option* type_option_ = nullptr;
    CLI::Option* source_option_ = nullptr;
};

} // namespace trelm::tool

#endif // TRELM_TOOL_RUN_CODE_OPTIONS_H
