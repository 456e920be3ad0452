#include "tool/db_option.h"

namespace trelm::tool {

CLI::Option* add_db_option(CLI::App* command, std::string& db, DbNamed named) {
    CLI::Option* option = command->add_option("--db", db, kDbHelp)->envname("TRELM_DB");
    return named == DbNamed::required ? option->required() : option;
}

} // namespace trelm::tool
