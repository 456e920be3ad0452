// `trelm init DB`: makes a new or empty database a payroll database (docs/schema.md: its tables
// and its mark), upgrades one of an older schema version, and adds the tables a payroll
// database lacks; tables that exist already are left as they are. Refuses, changing nothing,
// any database that is not a payroll database.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "db/shown_text.h"
#include "db/connection.h"
#include "db/db_error.h"
#include "db/schema.h"
#include "tool/exit_status.h"

namespace trelm::tool {

void register_init(CLI::App& app) {
    auto db = std::make_shared<std::string>();
    CLI::App* init = app.add_subcommand("init", "Create the payroll database's tables (a new SQLite file, or the missing tables of one)");
    init->add_option("DB", *db, "The database file")->required();
    init->footer("Exit status: 0 done, 2 not a payroll database (nothing is added to it), 1 the database could not be created.");
    init->callback([db] {
        try {
            auto connection = db::open_database(*db, db::OpenMode::create);
            db::create_schema(*connection);
            db::check_schema(*connection);
        } catch (const db::DbError& e) {
            std::cerr << "trelm init: " << db::shown_text(e.what()) << "\n";
            throw CLI::RuntimeError(exit_status_of(e));
        }
        std::cout << db::shown_text(*db) << ": payroll database ready; load it with `trelm import --db " << db::shown_text(*db) << " TABLE FILE.csv`\n";
    });
}

} // namespace trelm::tool
