// `trelm compare --db DB BEFORE AFTER [--threshold X] [--limit N] [--format table|csv|json]
// [--output FILE|-]`: the variance report of two sets of posted lines (payroll/compare.h).
// Each side is a run id (7) or a period YYYY-MM, which stands for its lines in force.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "base/shown_text.h"
#include "db/connection.h"
#include "base/error.h"
#include "db/schema.h"
#include "payroll/compare.h"
#include "output/compare_format.h"
#include "payroll/period.h"
#include "payroll/run_inputs.h"
#include "tool/command_guard.h"
#include "tool/exit_status.h"
#include "tool/common_options.h"
#include "tool/db_option.h"
#include "tool/distinct_files.h"
#include "tool/number_option.h"
#include "tool/output_file.h"
#include "store/open_database.h"

namespace trelm::tool {
namespace {

struct CompareOptions {
    std::string db;
    std::string before;
    std::string after;
    double threshold = 0.0;
    std::int64_t limit = -1;
    std::string format = "table";
    std::string output = "-";
};

void compare_command(const CompareOptions& options) {
    if (!std::isfinite(options.threshold) || options.threshold < 0)
        throw base::Error(base::ErrorKind::bad_input, "--threshold must be a number 0 or above");
    check_files_apart({options.db, {}, {{"--output", options.output}}});
    auto connection = store::open_database(options.db, db::OpenMode::read_only);
    db::check_schema(*connection);
    payroll::CompareSide before = payroll::side_named(*connection, options.before);
    payroll::CompareSide after = payroll::side_named(*connection, options.after);
    payroll::CompareOptions compare;
    compare.threshold = options.threshold;
    if (options.limit >= 0) compare.max_loans = static_cast<std::size_t>(options.limit);
    const payroll::Comparison comparison = payroll::compare_sides(*connection, before, after, compare);
    const int decimals = payroll::currency_decimals(*connection);
    OutputFile output(options.output);
    if (options.format == "csv") output::write_comparison_csv(output.stream(), comparison);
    else if (options.format == "json")
        output.stream() << output::comparison_json(comparison).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    else output::print_comparison(output.stream(), comparison, decimals);
    output.finish();
}

} // namespace

void register_compare(CLI::App& app) {
    auto options = std::make_shared<CompareOptions>();
    CLI::App* command = app.add_subcommand("compare", "Compare two runs, a run and a period's lines in force, or two periods: per concept and per loan");
    command->add_option("BEFORE", options->before, "A run id, or a period YYYY-MM (its lines in force)")->required();
    command->add_option("AFTER", options->after, "A run id, or a period YYYY-MM (its lines in force)")->required();
    add_db_option(command, options->db);
    command->add_option("--threshold", options->threshold, "List only loans whose change is at least this amount (default 0)");
    command->add_option("--limit", options->limit, "List at most this many loans, the largest changes (default all)")->check(whole_number(0, INT64_MAX));
    add_format_option(command, options->format, {"table", "csv", "json"});
    add_output_option(command, options->output, "the comparison");
    command->footer("Examples:\n"
                    "  trelm compare --db payroll.db 2024-05 2024-06\n"
                    "  trelm compare --db payroll.db 7 2024-06 --threshold 1000 --limit 20\n"
                    "  trelm compare --db 'postgresql://trelm@db1/payroll' 6 7 --format csv --output variance.csv\n\n"
                    "Exit status: 0 done, 2 bad input (the message names where), 1 any other failure.");
    command->callback([options] {
        guarded_callback("trelm compare", [&] {
            compare_command(*options);
            return kExitDone;
        });
    });
}

} // namespace trelm::tool
