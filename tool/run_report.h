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
#include "payroll/trace_file.h"
#include "call/module_loader.h"

namespace trelm::tool {

// Exit status of a run that the operator interrupted (128 + SIGINT, as a shell reports it).
inline constexpr int kExitInterrupted = 130;
// Exit status of a run that landed, after which something failed: its trace could not be put
// in place (the lines are kept in a part file the message names) or its summary not printed.
inline constexpr int kExitAfterLanding = 3;
// Exit status of a run whose commit's outcome is not known: the connection to the database
// server was lost during the commit.
inline constexpr int kExitOutcomeUnknown = 4;

// Runs the period and prints its summary on standard output (JSON when json; on standard
// error when the trace goes to standard output). Answers the exit status: 0 when the run
// landed; 2 when it was refused for bad input and 1 when it failed otherwise (rolled back);
// kExitInterrupted when it was interrupted (rolled back); kExitAfterLanding when it landed
// and something after it failed; kExitOutcomeUnknown when whether it landed is not known;
// each but 0 after a message on standard error prefixed with command ("trelm run").
int run_and_report(db::Connection& connection, const call::Module& module, const payroll::RunOptions& options, bool json, const std::string& command);

} // namespace trelm::tool

#endif // TRELM_TOOL_RUN_REPORT_H
