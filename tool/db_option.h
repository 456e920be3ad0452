// The --db option every command that works on a payroll database takes: an SQLite file, or a
// PostgreSQL target (a postgresql:// URI or a libpq key=value string); the environment
// variable TRELM_DB gives it when the option is left out.
//
// Threads: used while the command line is built, on the main thread.
#ifndef TRELM_TOOL_DB_OPTION_H
#define TRELM_TOOL_DB_OPTION_H

#include <string>

#include <CLI/CLI.hpp>

namespace trelm::tool {

// The help text of the payroll database, which every --db and DB shares.
inline constexpr const char* kDbHelp =
    "The payroll database: an SQLite file, or a PostgreSQL target such as 'postgresql://trelm@db1/payroll' or "
    "'host=db1 dbname=payroll user=trelm' (default: $TRELM_DB)";

// Who refuses a command line that names no database (neither --db nor TRELM_DB): the parse,
// or the command itself, where its subcommands take --db as well or a positional DB may
// stand in for it.
enum class DbNamed { required, checked_by_command };

// Adds --db to command, stored in db, with TRELM_DB as its default.
CLI::Option* add_db_option(CLI::App* command, std::string& db, DbNamed named = DbNamed::required);

} // namespace trelm::tool

#endif // TRELM_TOOL_DB_OPTION_H
