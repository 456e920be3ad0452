// `trelm import --db DB TABLE FILE.csv|- [--replace | --upsert] [--quiet]`: loads a CSV file
// with a header row into one input table; every value is checked, and a bad row loads nothing
// of the file (import/csv_import.h).
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/hint_text.h"
#include "base/number_text.h"
#include "base/shown_text.h"
#include "db/connection.h"
#include "import/csv_import.h"
#include "store/open_database.h"
#include "tool/command_guard.h"
#include "tool/common_options.h"
#include "tool/db_option.h"
#include "tool/distinct_files.h"
#include "tool/exit_status.h"
#include "tool/run_console.h"

namespace trelm::tool {
namespace {

struct ImportOptions {
    std::string db;
    std::string table;
    std::string file;
    bool replace = false;
    bool upsert = false;
    bool quiet = false;
};

} // namespace

void register_import(CLI::App& app) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App* import =
        app.add_subcommand("import", "Load a CSV file (header row naming the columns) into an input table of the payroll database");
    add_db_option(import, options->db);
    import->add_option("TABLE", options->table, "MSP, CMP, PCPR, MNDC, SETTINGS or BALANCES")->required();
    import->add_option("FILE", options->file, "The CSV file, or - for standard input")->required();
    auto* replace = import->add_flag("--replace", options->replace, "Replace the table's rows with the file's (in one transaction)");
    auto* upsert =
        import->add_flag("--upsert", options->upsert, "Update the stored rows of the file's keys with its values, add the others");
    replace->excludes(upsert);
    add_quiet_option(import, options->quiet, "No status line while the file is loaded, and nothing printed when done");
    import->footer("Examples:\n"
                   "  trelm import --db payroll.db MSP loans.csv\n"
                   "  trelm import --db payroll.db MNDC index.csv --replace\n"
                   "  cut -d, -f1-2 settings.csv | trelm import --db 'postgresql://trelm@db1/payroll' SETTINGS - --upsert\n\n"
                   "A key given twice in the file, or already stored (without --replace or --upsert), is bad input; for MNDC the key is "
                   "ORIGEN and FECHA.\n"
                   "Exit status: 0 loaded, 2 bad input, nothing loaded (the message names the file, line and column), 1 any other failure, "
                   "nothing loaded.");
    import->callback([options] {
        std::size_t rows = 0;
    const payroll::ImportMode mode = options->replace  ? payroll::ImportMode::replace
                                     : options->upsert ? payroll::ImportMode::upsert
                                                       : payroll::ImportMode::add;
    guarded_callback("trelm import", [&] {
        check_files_apart({options->db, {{"the CSV file", options->file}}, {}});
        auto connection = store::open_database(options->db, db::OpenMode::read_write);
        tell_waits(*connection, "trelm import");
        StatusLine status(!options->quiet);
        status.say("loading " + base::shown_text(options->file == "-" ? "<stdin>" : options->file) + " into " +
                   base::shown_text(options->table));
        rows = payroll::import_csv_file(*connection, options->table, options->file, mode);
        return kExitDone;
    });
    if (options->quiet) return;
    const std::string shown = options->file == "-" ? "<stdin>" : options->file;
    const auto count = static_cast<std::int64_t>(rows);
    const char* how = mode == payroll::ImportMode::replace  ? " replace those of "
                      : mode == payroll::ImportMode::upsert ? " added to or updated in "
                                                            : " loaded into ";
    std::cout << base::shown_text(shown) << ": " << base::grouped(count) << " " << base::plural(count, "row", "rows") << how
              << base::shown_text(options->table) << "\n";
});
} // namespace trelm::tool

} // namespace trelm::tool
