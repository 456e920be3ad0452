// A payroll run as a command runs it: with the console observer (progress bar, prompts,
// Ctrl-C), the summary printed at the end as a table or as JSON, and every failure turned into
// a message on standard error and an exit status.
//
// Threads: as period_run.h.
#ifndef TRELM_TOOL_RUN_REPORT_H
#define TRELM_TOOL_RUN_REPORT_H

#include <string>

#include "db/connection.h"
#include "payroll/period_run.h"
#include "call/module_loader.h"

namespace trelm::tool {

// Exit status of a run that the operator interrupted (128 + SIGINT, as a shell reports it).
inline constexpr int kExitInterrupted = 130;

// Runs the period and prints its summary on standard output (JSON when json). Answers the exit
// status: 0 when the run landed; 1 when it failed, and kExitInterrupted when it was
// interrupted, each after a message on standard error prefixed with command ("trelm run").
int run_and_report(db::Connection& connection, const call::Module& module, const payroll::RunOptions& options, bool json, const std::string& command);

} // namespace trelm::tool

#endif // TRELM_TOOL_RUN_REPORT_H
