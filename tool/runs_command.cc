// `trelm runs --db DB [--json]`: lists the runs of the payroll database, with which of them is
// in force for its period.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "db/connection.h"
#include "db/db_error.h"
#include "tool/exit_status.h"
#include "payroll/line_export.h"
#include "db/schema.h"

namespace trelm::tool {
namespace {

struct RunsOptions {
    std::string db;
    bool json = false;
};

} // namespace

void register_runs(CLI::App& app) {
    auto options = std::make_shared<RunsOptions>();
    CLI::App* command = app.add_subcommand("runs", "List the payroll runs of the database");
    command->add_option("--db", options->db, "The payroll database")->required();
    command->add_flag("--json", options->json, "Print the list as JSON");
    command->footer("Exit status: 0 done, 2 bad input (the message names where), 1 any other failure.");
    command->callback([options] {
        try {
            auto connection = db::open_database(options->db, db::OpenMode::read_only);
            db::check_schema(*connection);
            payroll::list_runs_to(*connection, options->json, std::cout);
        } catch (const db::DbError& e) {
            std::cerr << "trelm runs: " << e.what() << "\n";
            throw CLI::RuntimeError(exit_status_of(e));
        }
    });
}

} // namespace trelm::tool
