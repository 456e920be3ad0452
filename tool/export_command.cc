// `trelm export --db DB (--run ID | --period YYYY-MM) [--format csv|json]`: the posted lines
// of a run, or those in force for a period (its latest complete run), with loan and employee.
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "db/connection.h"
#include "db/db_error.h"
#include "tool/exit_status.h"
#include "payroll/line_export.h"
#include "payroll/period.h"
#include "payroll/run_store.h"
#include "db/schema.h"

namespace trelm::tool {
namespace {

struct ExportOptions {
    std::string db;
    std::int64_t run = 0;
    std::string period;
    std::string format = "csv";
};

void run_export(const ExportOptions& options, bool by_run) {
    auto connection = db::open_database(options.db, db::OpenMode::read_only);
    db::check_schema(*connection);
    std::int64_t run = options.run;
    if (by_run) {
        if (!payroll::find_run(*connection, run)) throw db::DbError("there is no run " + std::to_string(run) + " (see `trelm runs`)");
    } else {
        payroll::Period period = payroll::parse_period(options.period);
        std::optional<std::int64_t> in_force = payroll::run_in_force(*connection, period);
        if (!in_force) throw db::DbError("period " + period.text() + " has no complete run yet (see `trelm runs`)");
        run = *in_force;
    }
    const payroll::ExportFormat format = options.format == "json" ? payroll::ExportFormat::json : payroll::ExportFormat::csv;
    // Every line is read and checked before the first is printed: a bad stored line stops the
    // export with nothing printed, rather than after half of the lines. A run's lines never
    // change once it has landed, so both passes read the same lines.
    std::ostream discard(nullptr);
    payroll::export_lines(*connection, run, format, discard);
    payroll::export_lines(*connection, run, format, std::cout);
    std::cout.flush();
    if (!std::cout) throw db::DbError("cannot write to standard output");
}

} // namespace

void register_export(CLI::App& app) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand("export", "Print the posted lines of a run, or those in force for a period");
    command->add_option("--db", options->db, "The payroll database")->required();
    auto* run = command->add_option("--run", options->run, "The run whose lines to print")->check(CLI::PositiveNumber);
    auto* period = command->add_option("--period", options->period, "The period (YYYY-MM) whose lines in force to print");
    run->excludes(period);
    command->add_option("--format", options->format, "csv (default) or json")->check(CLI::IsMember({"csv", "json"}));
    command->footer("Exit status: 0 done, 2 bad input (the message names where), 1 any other failure.");
    command->callback([options, run, period] {
        if (run->count() == 0 && period->count() == 0) {
            std::cerr << "trelm export: give --run ID or --period YYYY-MM\n";
            throw CLI::RuntimeError(kExitBadInput);
        }
        try {
            run_export(*options, run->count() > 0);
        } catch (const db::DbError& e) {
            std::cerr << "trelm export: " << e.what() << "\n";
            throw CLI::RuntimeError(exit_status_of(e));
        }
    });
}

} // namespace trelm::tool
