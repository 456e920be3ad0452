// `trelm compare --db DB BEFORE AFTER [--threshold X] [--limit N] [--format table|csv|json]
// [--output FILE|-] [--quiet]`: the variance report of two sets of posted lines (payroll/compare.h).
// Each side is a run id (7) or a period YYYY-MM, which stands for its lines in force.
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/shown_text.h"
#include "call/json_text.h"
#include "call/module_loader.h"
#include "db/connection.h"
#include "db/schema.h"
#include "output/compare_format.h"
#include "output/loan_moves_text.h"
#include "payroll/compare.h"
#include "payroll/loan_moves.h"
#include "payroll/what_moved.h"
#include "record/period.h"
#include "record/run_inputs.h"
#include "store/open_database.h"
#include "tool/command_guard.h"
#include "tool/common_options.h"
#include "tool/db_option.h"
#include "tool/distinct_files.h"
#include "tool/exit_status.h"
#include "tool/number_option.h"
#include "tool/output_file.h"
#include "tool/run_console.h"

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
    std::string moved; // list only the loans for which this kind of input moved
    std::string loan;  // what moved for this loan alone
    std::string module;
    bool quiet = false;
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
    if (!options.loan.empty()) {
        call::Module module(options.module.empty() ? call::default_module_path() : std::filesystem::path(options.module));
        const payroll::LoanMoves moves = payroll::loan_moves(*connection, module, before, after, options.loan);
        OutputFile output(options.output);
        output::print_loan_moves(output.stream(), moves);
        output.finish();
        return;
    }
    std::optional<payroll::Moved> moved;
    if (!options.moved.empty()) {
        moved = payroll::moved_named(options.moved);
        if (!moved)
            throw base::Error(base::ErrorKind::bad_input,
                              "--moved takes one of " + payroll::moved_names() + ", not \"" + options.moved + "\"");
        compare.max_loans = std::numeric_limits<std::size_t>::max();
    }
    StatusLine status(!options.quiet);
    status.say("comparing " + base::shown_text(options.before) + " with " + base::shown_text(options.after));
    payroll::Comparison comparison = payroll::compare_sides(*connection, before, after, compare);
    payroll::name_what_moved(*connection, comparison);
    status.clear();
    const int decimals = payroll::currency_decimals(*connection);
    if (moved) {
        if (!comparison.moved_unknown.empty())
            throw base::Error(base::ErrorKind::bad_input,
                              "--moved " + options.moved + ": what moved cannot be named: " + comparison.moved_unknown);
        payroll::keep_moved(comparison, *moved,
                            options.limit >= 0 ? static_cast<std::size_t>(options.limit) : std::numeric_limits<std::size_t>::max());
    }
    OutputFile output(options.output, "the comparison");
    if (options.format == "csv")
        output::write_comparison_csv(output.stream(), comparison);
    else if (options.format == "json")
        output.stream() << call::json_text(output::comparison_json(comparison), call::JsonLayout::indented) << "\n";
    else
        output::print_comparison(output.stream(), comparison, decimals);
    output.finish();
}

} // namespace

void register_compare(CLI::App& app) {
    auto options = std::make_shared<CompareOptions>();
    CLI::App* command =
        app.add_subcommand("compare", "Compare two runs, a run and a period's lines in force, or two periods: per concept and per loan");
    command->add_option("BEFORE", options->before, "A run id, or a period YYYY-MM (its lines in force)")->required();
    command->add_option("AFTER", options->after, "A run id, or a period YYYY-MM (its lines in force)")->required();
    add_db_option(command, options->db);
    command->add_option("--threshold", options->threshold, "List only loans whose change is at least this amount (default 0)");
    command->add_option("--limit", options->limit, "List at most this many loans, the largest changes (default all)")
        ->check(whole_number(0, INT64_MAX));
    add_format_option(command, options->format, {"table", "csv", "json"});
    command->add_option("--moved", options->moved, "List only the loans for which this kind of input moved: " + payroll::moved_names());
    auto* loan = command->add_option("--loan", options->loan,
                                     "One loan: each input that differs between the two runs, and their traces side by side");
    loan->excludes(command->get_option("--moved"));
    add_module_option(command, options->module);
    add_output_option(command, options->output, "the comparison");
    add_quiet_option(command, options->quiet, "No status line while the two sides are read and compared");
    command->footer("Examples:\n"
                    "  trelm compare --db payroll.db 2024-05 2024-06\n"
                    "  trelm compare --db payroll.db 7 2024-06 --threshold 1000 --limit 20\n"
                    "  trelm compare --db payroll.db 1 2 --moved rate\n"
                    "  trelm compare --db payroll.db 1 2 --loan P-0000001\n"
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
