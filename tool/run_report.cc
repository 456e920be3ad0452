#include "tool/run_report.h"

#include <iostream>

#include "db/db_error.h"
#include "tool/run_console.h"

namespace trelm::tool {

int run_and_report(db::Connection& connection, const call::Module& module, const payroll::RunOptions& options, bool json, const std::string& command) {
    ConsoleObserver observer(true);
    payroll::RunSummary summary;
    try {
        summary = payroll::run_period(connection, module, options, observer);
    } catch (const payroll::RunInterrupted&) {
        observer.clear();
        std::cerr << command << ": interrupted; the run was rolled back and the database is as it was before it\n";
        return kExitInterrupted;
    } catch (const std::exception& e) {
        observer.clear();
        std::cerr << command << ": " << e.what() << "\n"
                  << command << ": the run of " << options.period.text() << " was rolled back; nothing of it was written\n";
        return dynamic_cast<const db::BadInput*>(&e) != nullptr ? 2 : 1;
    }
    observer.clear();
    if (json) std::cout << payroll::summary_json(summary).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    else payroll::print_summary(std::cout, summary);
    std::cout.flush();
    return 0;
}

} // namespace trelm::tool
