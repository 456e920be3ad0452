// A payroll run as a command runs it: with the console observer (progress bar, prompts,
// Ctrl-C), the summary printed at the end as a table or as JSON, and every failure turned into
// a message on standard error and an exit status.
//
// Threads: as period_run.h.
#ifndef TRELM_DB_RUN_REPORT_H
#define TRELM_DB_RUN_REPORT_H

#include <string>

#include "db/connection.h"
#include "db/period_run.h"
#include "tool/module_loader.h"

namespace trelm::db {

// Exit status of a run that the operator interrupted (128 + SIGINT, as a shell reports it).
inline constexpr int kExitInterrupted = 130;

// Runs the period and prints its summary on standard output (JSON when json). Answers the exit
// status: 0 when the run landed; 1 when it failed, and kExitInterrupted when it was
// interrupted, each after a message on standard error prefixed with command ("trelm run").
int run_and_report(Connection& connection, const tool::Module& module, const RunOptions& options, bool json, const std::string& command);

} // namespace trelm::db

#endif // TRELM_DB_RUN_REPORT_H
