#include "tool/run_report.h"

#include <iostream>
#include <optional>

#include "base/error.h"
#include "base/shown_text.h"
#include "output/summary_text.h"
#include "tool/exit_status.h"
#include "tool/output_file.h"
#include "tool/run_console.h"

namespace trelm::tool {
namespace {

// Writes the summary as text, the way it is printed; as JSON it also names the module that
// settled the run: its file and the version its name carries. The JSON lists every loan
// without lines, so it is written as it is made.
void write_summary(std::ostream& out, const payroll::RunSummary& summary, const call::Module& module, output::ExportFormat format,
                   const std::string& db) {
    if (format == output::ExportFormat::csv) {
        output::write_summary_csv(out, summary);
        return;
    }
    if (format == output::ExportFormat::table) {
        output::print_summary(out, summary, output::LoanList::examples, db);
        return;
    }
    const std::string version = module.version();
    nlohmann::ordered_json more;
    more["module"] = {{"file", module.file().string()},
                      {"version", version.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(version)}};
    output::write_summary_json(out, summary, more);
}

// The failure that kept a run from beginning, and that nothing was written.
void say_not_started(const std::string& command, const char* what, const payroll::Period& period) {
    std::cerr << command << ": " << base::shown_text(what) << "\n"
              << command << ": the run of " << period.text() << " was not started; nothing was written\n";
}

// The failure that ended a run before its commit, and that nothing of the run was written.
void say_rolled_back(const std::string& command, const char* what, const payroll::Period& period) {
    std::cerr << command << ": " << base::shown_text(what) << "\n"
              << command << ": the run of " << period.text() << " was rolled back; nothing of it was written\n";
}

} // namespace

int run_and_report(db::Connection& connection, const call::Module& module, const payroll::RunOptions& options, const ReportOptions& report,
                   const std::string& command) {
    // With the trace on standard output, a summary for standard output goes to standard error.
    const bool summary_to_stderr =
        options.trace_path == payroll::TraceFile::kStandardOutput && (report.output.empty() || report.output == "-");
    std::optional<OutputFile> output;
    try {
        if (!report.quiet && !summary_to_stderr) output.emplace(report.output, "its summary");
    } catch (const base::Error& e) {
        say_not_started(command, e.what(), options.period);
        return exit_status_of(e.kind());
    } catch (const std::exception& e) {
        say_not_started(command, e.what(), options.period);
        return kExitFailure;
    }
    ConsoleObserver observer(report.quiet ? Progress::hidden : Progress::shown);
    payroll::RunSummary summary;
    try {
        summary = payroll::run_period(connection, module, options, observer);
    } catch (const payroll::RunInterrupted&) {
        observer.clear();
        std::cerr << command << ": interrupted; the run was rolled back and the database is as it was before it\n";
        return kExitInterrupted;
    } catch (const payroll::RunOutcomeUnknown& e) {
        observer.clear();
        std::cerr << command << ": " << base::shown_text(e.what()) << "\n"
                  << command << ": whether the run of " << options.period.text()
                  << " landed is not known; see `trelm runs` before running it again\n";
        if (!e.trace_location().empty()) std::cerr << command << ": its trace is kept in " << base::shown_text(e.trace_location()) << "\n";
        return kExitOutcomeUnknown;
    } catch (const payroll::RunNotStarted& e) {
        observer.clear();
        say_not_started(command, e.what(), options.period);
        return kExitBadInput;
    } catch (const payroll::RunRefused& e) {
        observer.clear();
        std::cerr << command << ": " << base::shown_text(e.what()) << "\n"
                  << command << ": the run of " << options.period.text() << " was rolled back; nothing of it was written\n";
        return kExitBadInput;
    } catch (const base::Error& e) {
        observer.clear();
        say_rolled_back(command, e.what(), options.period);
        return exit_status_of(e.kind());
    } catch (const std::exception& e) {
        observer.clear();
        say_rolled_back(command, e.what(), options.period);
        return kExitFailure;
    }
    // The run has landed: from here on a failure is said to be one after the run landed.
    observer.clear();
    const std::string landed = summary.dry_run
                                   ? command + ": the dry run of " + summary.period.text() + " was computed and rolled back"
                                   : command + ": run " + std::to_string(summary.run_id) + " of " + summary.period.text() + " landed";
    // A dry run landed nothing: what failed after it is a failure of its own, never "landed".
    const int failed_after = summary.dry_run ? kExitFailure : kExitAfterLanding;
    int status = 0;
    if (!summary.trace_failure.empty()) {
        std::cerr << landed << ", but " << base::shown_text(summary.trace_failure) << "; its trace lines are kept in "
                  << base::shown_text(summary.trace_path) << "\n";
        status = failed_after;
    }
    if (report.quiet) return status;
    std::string lost; // why the summary was not written, "" when it was
    try {
        std::ostream& out = output ? output->stream() : std::cerr;
        write_summary(out, summary, module, report.format, connection.describe());
        if (output)
            output->finish();
        else if (!(out << std::flush))
            lost = "its summary could not be written to standard error";
    } catch (const std::exception& e) {
        lost = e.what();
    }
    if (!lost.empty()) {
        std::cerr << landed << ", but " << base::shown_text(lost) << "\n";
        status = failed_after;
    }
    return status;
}

} // namespace trelm::tool
