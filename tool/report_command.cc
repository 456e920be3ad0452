// `trelm report --db DB --period YYYY-MM [--run ID] [--against PERIOD|RUN] [--loan L]...
// --output FILE|-`: the period report as one self-contained HTML page (payroll/report_model.h,
// output/report_html.h); reads the database and changes nothing in it.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/shown_text.h"
#include "call/module_loader.h"
#include "db/connection.h"
#include "record/period.h"
#include "store/open_database.h"
#include "tool/command_guard.h"
#include "tool/common_options.h"
#include "tool/db_option.h"
#include "tool/distinct_files.h"
#include "tool/exit_status.h"
#include "tool/number_option.h"
#include "tool/report_output.h"
#include "tool/run_console.h"

namespace trelm::tool {
namespace {

struct ReportCommandOptions {
    std::string db;
    std::string period;
    std::int64_t run = 0;
    std::string against;
    std::vector<std::string> loans;
    std::string out;
    std::string module;
    bool quiet = false;
};

// Which of the options without a default were given.
struct GivenOptions {
    bool run = false;
    bool against = false;
};

int report_command(const ReportCommandOptions& options, const GivenOptions& given) {
    payroll::PeriodReportOptions report;
    report.period = payroll::parse_period(options.period);
    if (given.run) report.run = options.run;
    if (given.against) report.against = options.against;
    report.loans = options.loans;
    const std::filesystem::path module_path = options.module.empty() ? call::default_module_path() : std::filesystem::path(options.module);
    check_files_apart({options.db, {{"the module", module_path.string()}}, {{"--output", options.out}}});
    call::Module module(module_path);
    auto connection = store::open_database(options.db, db::OpenMode::read_only);
    StatusLine status(!options.quiet);
    status.say("reading the run of " + report.period.text() + " and settling the loans it details again");
    write_report(*connection, module, report, options.out);
    return kExitDone;
}

} // namespace

void register_report(CLI::App& app) {
    auto options = std::make_shared<ReportCommandOptions>();
    CLI::App* command = app.add_subcommand("report", "Write the report of a period's run as one HTML page (the database is not changed)");
    add_db_option(command, options->db);
    command->add_option("--period", options->period, "The payroll period, YYYY-MM")->required();
    auto* run = command->add_option("--run", options->run, "The run to report (default: the one in force for the period)")
                    ->check(whole_number(1, INT64_MAX));
    auto* against = command->add_option("--against", options->against,
                                        "Compare with a period's lines in force (YYYY-MM) or a run (ID); default: the previous period");
    command->add_option("--loan", options->loans, "A loan to show in detail whatever the size of the run (repeatable)");
    add_output_option(command, options->out, "the HTML page", OldSpelling::out)->required();
    add_module_option(command, options->module);
    add_quiet_option(command, options->quiet, "No status line while the report is made");
    command->footer("Examples:\n"
                    "  trelm report --db payroll.db --period 2024-06 --output report.html\n"
                    "  trelm report --db payroll.db --period 2024-06 --against 2023-06 --loan P-0000003 --output report.html\n"
                    "  trelm report --db 'postgresql://trelm@db1/payroll' --period 2024-06 --run 7 --output - > report.html\n\n"
                    "The page loads nothing from anywhere; amounts show with two decimals, exact in their tooltips.\n"
                    "Exit status: 0 done, 2 bad input (the message names where; no file written), 1 any other failure.");
    command->callback([options, run, against] {
        GivenOptions given;
        given.run = run->count() > 0;
        given.against = against->count() > 0;
        guarded_callback("trelm report", [&] { return report_command(*options, given); });
    });
}

} // namespace trelm::tool
