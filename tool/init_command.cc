// `trelm init DB`: makes a new or empty database a payroll database (docs/schema.md: its tables
// and its mark), upgrades one of an older schema version, and adds the tables a payroll
// database lacks; tables that exist already are left as they are. Refuses, changing nothing,
// any database that is not a payroll database.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/hint_text.h"
#include "base/shown_text.h"
#include "db/connection.h"
#include "db/schema.h"
#include "store/open_database.h"
#include "tool/command_guard.h"
#include "tool/common_options.h"
#include "tool/db_option.h"
#include "tool/distinct_files.h"
#include "tool/exit_status.h"
#include "tool/run_console.h"

namespace trelm::tool {

namespace {

struct InitOptions {
    std::string positional; // DB, as `trelm init DB` gives it
    std::string db;         // --db, or TRELM_DB
    bool quiet = false;
};

} // namespace

void register_init(CLI::App& app) {
    auto options = std::make_shared<InitOptions>();
    CLI::App* init = app.add_subcommand("init", "Create the payroll database's tables (a new SQLite file, or the missing tables of one)");
    auto* positional = init->add_option("DB", options->positional, kDbHelp);
    auto* named = add_db_option(init, options->db, DbNamed::checked_by_command);
    positional->excludes(named);
    add_quiet_option(init, options->quiet, "Print nothing when done");
    init->footer("Examples:\n"
                 "  trelm init payroll.db\n"
                 "  trelm init --db 'postgresql://trelm@db1/payroll'\n"
                 "  TRELM_DB=payroll.db trelm init\n\n"
                 "Exit status: 0 done, 2 bad input (no database named, or not a payroll database: nothing is added to it), 1 the "
                 "database could not be created.");
    init->callback([options] {
        const std::string target = options->positional.empty() ? options->db : options->positional;
        const std::shared_ptr<const std::string> db = std::make_shared<const std::string>(target);
        guarded_callback("trelm init", [&] {
            if (db->empty())
                throw base::Error(base::ErrorKind::bad_input, "give the database: trelm init DB, or --db DB (or set TRELM_DB)");
            check_files_apart({*db, {}, {}});
            auto connection = store::open_database(*db, db::OpenMode::create);
            tell_waits(*connection, "trelm init");
            db::create_schema(*connection);
            db::check_schema(*connection);
            return kExitDone;
        });
        if (options->quiet) return;
        std::cout << base::shown_text(*db) << ": payroll database ready; load it with `trelm import --db "
                  << base::shown_text(base::shell_quoted(*db)) << " TABLE FILE.csv`\n";
    });
}

} // namespace trelm::tool
