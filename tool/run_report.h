// A payroll run as a command runs it: with the console observer (progress bar, prompts,
// Ctrl-C), the summary printed at the end as a table or as JSON, and every failure turned into
// a message on standard error and an exit status.
//
// Threads: as period_run.h.
#ifndef TRELM_TOOL_RUN_REPORT_H
#define TRELM_TOOL_RUN_REPORT_H

#include <string>

#include "call/module_loader.h"
#include "db/connection.h"
#include "output/line_export.h"
#include "payroll/period_run.h"
#include "payroll/trace_file.h"

namespace trelm::tool {

struct ReportOptions {
    output::ExportFormat format = output::ExportFormat::table; // the summary as a table, CSV or JSON
    bool quiet = false;                                        // no progress bar and no summary
    std::string output = "-"; // where the summary goes: a file (made before the run starts), or - for standard output
};

// Runs the period and prints its summary to report.output (in report.format; on standard
// error when both it and the trace go to standard output; nothing when report.quiet). A file
// that cannot be made refuses the run before it starts. Answers
// the exit status (tool/exit_status.h): 0 when the run landed (or the dry run was computed); 2 when it was refused
// for bad input or for superseding the lines in force with far fewer entries, and 1 when it
// failed otherwise (rolled back); kExitInterrupted when it was interrupted (rolled back);
// kExitAfterLanding when it landed and something after it failed; kExitOutcomeUnknown when
// whether it landed is not known; each but 0 after a message on standard error prefixed with
// command ("trelm run").
int run_and_report(db::Connection& connection, const call::Module& module, const payroll::RunOptions& options, const ReportOptions& report,
                   const std::string& command);

} // namespace trelm::tool

#endif // TRELM_TOOL_RUN_REPORT_H
