#include "tool/db_option.h"

namespace trelm::tool {

CLI::Option* add_db_option(CLI::App* command, std::string& db) {
    return command->add_option("--db", db, kDbHelp)->envname("TRELM_DB")->required();
}

} // namespace trelm::tool
