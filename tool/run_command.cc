// `trelm run --db DB --period YYYY-MM [--codes XY] [--trace FILE] [--json]`: settles the loan
// deductions of a payroll period over the database in one transaction (payroll/period_run.h) and
// prints the summary.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "db/connection.h"
#include "db/db_error.h"
#include "payroll/period.h"
#include "tool/exit_status.h"
#include "tool/run_report.h"
#include "host/vasdor.h"
#include "call/call_once.h"
#include "call/module_loader.h"

namespace trelm::tool {
namespace {

struct RunCommandOptions {
    std::string db;
    std::string period;
    std::string codes;
    std::string trace;
    std::string module;
    bool json = false;
};

int run_command(const RunCommandOptions& options, call::HostWrapper* host_wrapper) {
    try {
        payroll::RunOptions run;
        run.period = payroll::parse_period(options.period);
        if (options.codes.size() >= GLO_TEXT_CAPACITY)
            throw db::BadInput("--codes \"" + options.codes + "\" is longer than GLO:STRING holds (" + std::to_string(GLO_TEXT_CAPACITY - 1) + " bytes)");
        run.codes = options.codes;
        run.trace_path = options.trace;
        run.host_wrapper = host_wrapper;
        call::Module module(options.module.empty() ? call::default_module_path() : std::filesystem::path(options.module));
        auto connection = db::open_database(options.db, db::OpenMode::read_write);
        return run_and_report(*connection, module, run, options.json, "trelm run");
    } catch (const std::exception& e) {
        std::cerr << "trelm run: " << e.what() << "\n";
        return exit_status_of(e);
    }
}

} // namespace

void register_run(CLI::App& app, call::HostWrapper* host_wrapper) {
    auto options = std::make_shared<RunCommandOptions>();
    CLI::App* command = app.add_subcommand("run", "Settle the loan deductions of a payroll period over the database, in one transaction");
    command->add_option("--db", options->db, "The payroll database")->required();
    command->add_option("--period", options->period, "The payroll period, YYYY-MM (it must be in PCPR)")->required();
    command->add_option("--codes", options->codes, "Run codes for GLO:STRING: process type, then rate source (default: none)");
    command->add_option("--trace", options->trace,
                        "File for the trace lines (written when the setting MSP:DEBUGTRELM is on): a regular file or a new path, "
                        "replaced once the run has landed; - for standard output (the summary then goes to standard error)");
    command->add_option("--module", options->module, "The libtrelm.so to load (default: libtrelm.so.0 beside this program, or in its installed lib folder)");
    command->add_flag("--json", options->json, "Print the summary as JSON");
    command->footer("Exit status: 0 the run landed, 2 bad input (the message names where; nothing written), 1 it failed otherwise "
                    "(rolled back, nothing written), 130 interrupted (rolled back), 3 the run landed but something after the commit "
                    "failed (the message says what; a trace not put in place is kept in the .part file it names), 4 the connection "
                    "to the server was lost during the commit: whether the run landed is not known.");
    command->callback([options, host_wrapper] {
        if (int status = run_command(*options, host_wrapper); status != 0) throw CLI::RuntimeError(status);
    });
}

} // namespace trelm::tool
