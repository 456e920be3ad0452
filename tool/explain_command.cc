// `trelm explain --db DB --period YYYY-MM --loan N [--process-type P] [--rate-source F | --codes XY] [--format table|csv|json] [--output
// FILE|-]`: the loan's lines in force as posted, and the loan settled on today's tables with the trace on, with what differs and which
// inputs moved since; `trelm explain --db DB --run ID --loan N`: the loan of that run called again from what the run kept, beside what it
// posted. Changes nothing in the database.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/shown_text.h"
#include "call/effects.h"
#include "call/module_loader.h"
#include "db/connection.h"
#include "output/explain_text.h"
#include "payroll/explain.h"
#include "record/period.h"
#include "store/open_database.h"
#include "tool/command_guard.h"
#include "tool/common_options.h"
#include "tool/db_option.h"
#include "tool/distinct_files.h"
#include "tool/exit_status.h"
#include "tool/number_option.h"
#include "tool/output_file.h"
#include "tool/run_code_options.h"

namespace trelm::tool {
namespace {

struct ExplainOptions {
    std::string db;
    std::string period;
    std::int64_t run = 0;
    std::string loan;
    RunCodeOptions codes;
    std::string module;
    std::string format = "table";
    std::string output = "-";
};

int explain_run(const ExplainOptions& options, const call::Module& module, db::Connection& connection) {
    payroll::RunExplanation explanation = payroll::explain_run_loan(connection, module, options.run, options.loan);
    OutputFile output(options.output, "the explanation of loan " + options.loan);
    if (options.format == "json")
        output.stream() << call::format_effects(explanation.replay);
    else if (options.format == "csv")
        output::write_effects_csv(output.stream(), explanation.replay);
    else
        output::print_run_explanation(output.stream(), explanation);
    output.finish();
    if (explanation.differences.empty()) return kExitDone;
    // What a run posted and its replay can only differ through a fault: never shown as agreement.
    std::cerr << "trelm explain: FAULT: loan " << base::shown_text(options.loan) << " replayed from what run " << options.run
              << " kept differs from what it posted (" << explanation.differences.size() << " difference"
              << (explanation.differences.size() == 1 ? "" : "s") << ": " << base::shown_text(explanation.differences.front()) << ")\n";
    return kExitFailure;
}

int explain_command(const ExplainOptions& options) {
    if (options.run == 0 && options.period.empty()) throw base::Error(base::ErrorKind::bad_input, "give --period YYYY-MM or --run ID");
    const std::filesystem::path module_path = options.module.empty() ? call::default_module_path() : std::filesystem::path(options.module);
    check_files_apart({options.db, {{"the module", module_path.string()}}, {{"--output", options.output}}});
    call::Module module(module_path);
    auto connection = store::open_database(options.db, db::OpenMode::read_only);
    if (options.run != 0) return explain_run(options, module, *connection);
    payroll::Period period = payroll::parse_period(options.period);
    const std::string codes = options.codes.codes();
    payroll::PeriodExplanation explanation = payroll::explain_in_force(*connection, module, period, codes, options.loan);
    OutputFile output(options.output, "the explanation of loan " + options.loan);
    if (options.format == "json")
        output.stream() << call::format_effects(explanation.today.effects);
    else if (options.format == "csv")
        output::write_effects_csv(output.stream(), explanation.today.effects);
    else
        output::print_period_explanation(output.stream(), explanation, period, codes);
    output.finish();
    return kExitDone;
}

} // namespace

void register_explain(CLI::App& app) {
    auto options = std::make_shared<ExplainOptions>();
    CLI::App* command = app.add_subcommand("explain", "Show a loan's lines as posted and why: a past run's call replayed from what it "
                                                      "kept, or today's tables and what moved (the database is not changed)");
    add_db_option(command, options->db);
    auto* period = command->add_option("--period", options->period,
                                       "The payroll period, YYYY-MM: its lines in force, and the loan settled on today's tables");
    auto* run =
        command->add_option("--run", options->run, "A past run: the loan called again from what that run kept, beside what it posted")
            ->check(whole_number(1, INT64_MAX));
    run->excludes(period);
    command->add_option("--loan", options->loan, "The loan number (MSP.N_PRESTAMO)")->required();
    options->codes.add_to(command);
    add_module_option(command, options->module);
    add_format_option(command, options->format, {"table", "csv", "json"})
        ->description("table (default); json: the effects of the call as trelm call prints them; csv: the same values for a "
                      "spreadsheet, one row each (section,item,name,value: TAB_N,1,Valor,...)");
    add_output_option(command, options->output, "the explanation");
    command->footer("Examples:\n"
                    "  trelm explain --db payroll.db --period 2024-06 --loan P-0000003\n"
                    "  trelm explain --db payroll.db --run 7 --loan P-0000003\n"
                    "  trelm explain --db payroll.db --period 2024-06 --loan P-0000003 --rate-source F --format json\n"
                    "  trelm explain --db payroll.db --run 7 --loan P-0000003 --format csv --output P-0000003.csv\n"
                    "  trelm explain --db 'postgresql://trelm@db1/payroll' --period 2024-06 --loan P-0000003\n\n"
                    "Values are plain decimals, exact as computed.\n"
                    "Exit status: 0 done, 2 bad input (the message names where: an unknown loan, a period not in PCPR, a run that kept no\n"
                    "inputs), 1 any other failure, a replay that differs from what its run posted among them.");
    command->callback([options] { guarded_callback("trelm explain", [&] { return explain_command(*options); }); });
}

} // namespace trelm::tool
