// The period report written where a command asks for it (`trelm report`, the end of `trelm
// demo`): the model built from the database and the page written to a file, put in place only
// once whole, or to standard output for "-".
//
// Threads: as payroll/report_model.h.
#ifndef TRELM_TOOL_REPORT_OUTPUT_H
#define TRELM_TOOL_REPORT_OUTPUT_H

#include <string>

#include "call/module_loader.h"
#include "db/connection.h"
#include "payroll/report_model.h"

namespace trelm::tool {

// Builds the report of options (its database named as the connection describes itself, its
// time the clock's now) and writes its page to out ("-": standard output). Throws base::Error
// (a bad-input error for a run, period or comparison that does not exist, or a file that cannot be
// made); a file is then left as it was.
void write_report(db::Connection& connection, const call::Module& module, payroll::PeriodReportOptions options, const std::string& out);

// Whether the file at path is a report trelm wrote (its page names trelm as its generator), so
// that the demo may replace it.
bool is_trelm_report(const std::string& path);

} // namespace trelm::tool

#endif // TRELM_TOOL_REPORT_OUTPUT_H
