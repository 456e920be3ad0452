// The trelm tool's command line: every command registered, the arguments parsed and the
// command run. tool/main.cc is the shipped program's main(); a test build of the tool
// (testing/trelm_faulty_main.cc) gives the run a host wrapper.
#ifndef TRELM_TOOL_TOOL_MAIN_H
#define TRELM_TOOL_TOOL_MAIN_H

#include <CLI/CLI.hpp>

#include "call/call_once.h"

namespace trelm::tool {

// Defines the tool on app: its name, help, and every command with its options. tool_main()
// parses a command line with it; the man page and the shell completion are made from it.
void define_commands(CLI::App& app, call::HostWrapper* host_wrapper = nullptr);

// Runs the command that argv names and answers the process's exit status (tool/exit_status.h;
// usage errors 2). host_wrapper, when given, wraps the host of every loan's call that `trelm
// run` makes; not owned.
int tool_main(int argc, char** argv, call::HostWrapper* host_wrapper = nullptr);

} // namespace trelm::tool

#endif // TRELM_TOOL_TOOL_MAIN_H
