// `trelm import --db DB TABLE FILE.csv`: loads a CSV file with a header row into one input
// table; every value is checked, and a bad row loads nothing of the file (payroll/csv_import.h).
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "db/connection.h"
#include "payroll/csv_import.h"
#include "db/db_error.h"
#include "tool/exit_status.h"

namespace trelm::tool {
namespace {

struct ImportOptions {
    std::string db;
    std::string table;
    std::string file;
};

} // namespace

void register_import(CLI::App& app) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App* import = app.add_subcommand("import", "Load a CSV file (header row naming the columns) into an input table of the payroll database");
    import->add_option("--db", options->db, "The payroll database")->required();
    import->add_option("TABLE", options->table, "MSP, CMP, PCPR, MNDC, SETTINGS or BALANCES")->required();
    import->add_option("FILE", options->file, "The CSV file")->required();
    import->footer("Exit status: 0 loaded, 2 bad input, nothing loaded (the message names the file, line and column), 1 any other failure, nothing loaded.");
    import->callback([options] {
        std::size_t rows = 0;
        try {
            auto connection = db::open_database(options->db, db::OpenMode::read_write);
            rows = payroll::import_csv_file(*connection, options->table, options->file);
        } catch (const db::DbError& e) {
            std::cerr << "trelm import: " << e.what() << "\n";
            throw CLI::RuntimeError(exit_status_of(e));
        }
        std::cout << options->file << ": " << rows << " rows loaded into " << options->table << "\n";
    });
}

} // namespace trelm::tool
