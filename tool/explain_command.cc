// `trelm explain --db DB --period YYYY-MM --loan N [--process-type P] [--rate-source F | --codes XY] [--format table|json] [--output FILE|-]`: settles one loan
// with the trace on and prints what the module did; changes nothing in the database.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "base/shown_text.h"
#include "db/connection.h"
#include "base/error.h"
#include "tool/command_guard.h"
#include "tool/exit_status.h"
#include "payroll/explain.h"
#include "tool/common_options.h"
#include "tool/db_option.h"
#include "tool/output_file.h"
#include "tool/run_code_options.h"
#include "payroll/period.h"
#include "call/effects.h"
#include "call/module_loader.h"

namespace trelm::tool {
namespace {

struct ExplainOptions {
    std::string db;
    std::string period;
    std::string loan;
    RunCodeOptions codes;
    std::string module;
    std::string format = "table";
    std::string output = "-";
};

int explain_command(const ExplainOptions& options) {
    return guarded("trelm explain", [&] {
        payroll::Period period = payroll::parse_period(options.period);
        const std::string codes = options.codes.codes();
        call::Module module(options.module.empty() ? call::default_module_path() : std::filesystem::path(options.module));
        auto connection = db::open_database(options.db, db::OpenMode::read_only);
        payroll::Explanation explanation = payroll::explain_loan(*connection, module, period, codes, options.loan);
        OutputFile output(options.output);
        if (options.format == "json") output.stream() << call::format_effects(explanation.effects);
        else payroll::print_explanation(output.stream(), explanation, period, codes);
        output.finish();
        return kExitDone;
    });
}

} // namespace

void register_explain(CLI::App& app) {
    auto options = std::make_shared<ExplainOptions>();
    CLI::App* command = app.add_subcommand("explain", "Settle one loan with the trace on and show what the module did (the database is not changed)");
    add_db_option(command, options->db);
    command->add_option("--period", options->period, "The payroll period, YYYY-MM")->required();
    command->add_option("--loan", options->loan, "The loan number (MSP.N_PRESTAMO)")->required();
    options->codes.add_to(command);
    add_module_option(command, options->module);
    add_format_option(command, options->format, {"table", "json"})->description("table (default), or json: the effects of the call as trelm call prints them");
    add_output_option(command, options->output, "the explanation");
    command->footer("Examples:\n"
                    "  trelm explain --db payroll.db --period 2024-06 --loan P-0000003\n"
                    "  trelm explain --db payroll.db --period 2024-06 --loan P-0000003 --rate-source F --format json\n"
                    "  trelm explain --db 'postgresql://trelm@db1/payroll' --period 2024-06 --loan P-0000003\n\n"
                    "Values are plain decimals, exact as computed.\n"
                    "Exit status: 0 done, 2 bad input (the message names where: an unknown loan, a period not in PCPR), 1 any other failure.");
    command->callback([options] {
        if (int status = explain_command(*options); status != 0) throw CLI::RuntimeError(status);
    });
}

} // namespace trelm::tool
