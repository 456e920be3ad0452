#include "db/run_report.h"

#include <iostream>

#include "db/db_error.h"
#include "db/run_console.h"

namespace trelm::db {

int run_and_report(Connection& connection, const tool::Module& module, const RunOptions& options, bool json, const std::string& command) {
    ConsoleObserver observer(true);
    RunSummary summary;
    try {
        summary = run_period(connection, module, options, observer);
    } catch (const RunInterrupted&) {
        observer.clear();
        std::cerr << command << ": interrupted; the run was rolled back and the database is as it was before it\n";
        return kExitInterrupted;
    } catch (const std::exception& e) {
        observer.clear();
        std::cerr << command << ": " << e.what() << "\n"
                  << command << ": the run of " << options.period.text() << " was rolled back; nothing of it was written\n";
        return dynamic_cast<const BadInput*>(&e) != nullptr ? 2 : 1;
    }
    observer.clear();
    if (json) std::cout << summary_json(summary).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    else print_summary(std::cout, summary);
    std::cout.flush();
    return 0;
}

} // namespace trelm::db
