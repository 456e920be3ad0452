// `trelm run --db DB --period YYYY-MM [--process-type P] [--rate-source F] [--codes XY]
// [--dry-run] [--force] [--trace FILE] [--format table|csv|json] [--output FILE|-] [--quiet]`: settles the loan deductions of a
// payroll period over the database in one transaction (payroll/period_run.h) and prints the
// summary; a dry run computes the same and writes nothing.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/shown_text.h"
#include "call/call_once.h"
#include "call/module_loader.h"
#include "db/connection.h"
#include "record/period.h"
#include "store/open_database.h"
#include "tool/command_guard.h"
#include "tool/common_options.h"
#include "tool/db_option.h"
#include "tool/distinct_files.h"
#include "tool/exit_status.h"
#include "tool/run_code_options.h"
#include "tool/run_console.h"
#include "tool/run_report.h"

namespace trelm::tool {
namespace {

struct RunCommandOptions {
    std::string db;
    std::string period;
    RunCodeOptions codes;
    std::string trace;
    std::string module;
    std::string format = "table";
    std::string output = "-";
    bool dry_run = false;
    bool force = false;
    bool quiet = false;
};

int run_command(const RunCommandOptions& options, call::HostWrapper* host_wrapper) {
    payroll::RunOptions run;
    run.period = payroll::parse_period(options.period);
    run.codes = options.codes.codes();
    run.trace_path = options.trace;
    run.dry_run = options.dry_run;
    run.force = options.force;
    run.host_wrapper = host_wrapper;
    const std::filesystem::path module_path = options.module.empty() ? call::default_module_path() : std::filesystem::path(options.module);
    check_files_apart({options.db, {{"the module", module_path.string()}}, {{"--trace", options.trace}, {"--output", options.output}}});
    call::Module module(module_path);
    auto connection = store::open_database(options.db, db::OpenMode::read_write);
    tell_waits(*connection, "trelm run");
    ReportOptions report;
    report.format = export_format(options.format);
    report.output = options.output;
    report.quiet = options.quiet;
    return run_and_report(*connection, module, run, report, "trelm run");
}

} // namespace

void register_run(CLI::App& app, call::HostWrapper* host_wrapper) {
    auto options = std::make_shared<RunCommandOptions>();
    CLI::App* command = app.add_subcommand("run", "Settle the loan deductions of a payroll period over the database, in one transaction");
    add_db_option(command, options->db);
    command->add_option("--period", options->period, "The payroll period, YYYY-MM (it must be in PCPR)")->required();
    options->codes.add_to(command);
    command->add_flag("--dry-run", options->dry_run, "Compute the whole period and print its summary; write nothing, record no run");
    command->add_flag("--force", options->force, "Land the run even when it posts fewer than half the entries of the lines in force");
    command
        ->add_option("--trace", options->trace,
                     "File for the trace lines (written when the setting MSP:DEBUGTRELM is on): a regular file or a new path, "
                     "replaced once the run has landed; - for standard output (the summary then goes to standard error)")
        ->check(path_given(DashTaken::standard_output));
    add_module_option(command, options->module);
    add_format_option(command, options->format, {"table", "csv", "json"});
    add_output_option(command, options->output, "the summary");
    add_quiet_option(command, options->quiet, "No progress bar and no summary; failures and stop prompts still go to standard error");
    command->footer(
        "Examples:\n"
        "  trelm run --db payroll.db --period 2024-06 --dry-run\n"
        "  trelm run --db payroll.db --period 2024-06 --process-type P --rate-source F\n"
        "  trelm run --db 'postgresql://trelm@db1/payroll' --period 2024-06 --format json --output summary.json\n\n"
        "Exit status: 0 the run landed (or the dry run was computed), 2 bad input or a run refused without --force (the message "
        "names where; nothing written), 1 it failed otherwise (rolled back, nothing written), 130 interrupted (rolled back), 3 the "
        "run landed but something after the commit failed (the message says what; a trace not put in place is kept in the .part "
        "file it names), 4 the connection to the server was lost during the commit: whether the run landed is not known.");
    command->callback([options, host_wrapper] { guarded_callback("trelm run", [&] { return run_command(*options, host_wrapper); }); });
}

} // namespace trelm::tool
