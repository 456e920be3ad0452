// `trelm runs`: the runs of the payroll database as records with a life.
//   trelm runs --db DB [--format table|json] [--output FILE|-]          the list, with which run is in force
//   trelm runs show ID --db DB [--format table|json] [--output FILE|-]  a run's stored summary, every loan without lines
//   trelm runs void ID --db DB --reason TEXT       takes a run out of force (who, when, why kept)
//   trelm runs prune --keep N --db DB              removes the lines of old superseded runs
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/hint_text.h"
#include "base/shown_text.h"
#include "db/connection.h"
#include "db/schema.h"
#include "output/line_export.h"
#include "output/summary_text.h"
#include "payroll/period_run.h"
#include "payroll/run_summary.h"
#include "record/run_store.h"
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

struct RunsOptions {
    std::string db;
    std::string format = "table";
    std::string output = "-";
    bool quiet = false;
    std::int64_t run = 0;
    std::string reason;
    std::int64_t keep = 0;
    bool force = false;
};

// Runs work, turning a failure into its message and exit status.
template <typename Work> void guarded_with_db(const char* command, const RunsOptions& options, Work&& work) {
    guarded_callback(command, [&] {
        if (options.db.empty()) throw base::Error(base::ErrorKind::bad_input, "give --db DB (or set TRELM_DB)");
        check_files_apart({options.db, {}, {{"--output", options.output}}});
        work();
        return kExitDone;
    });
}

// The operator's login name, for the record of a void.
std::string operator_name() {
    if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_name != nullptr) return entry->pw_name;
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0') return user;
    return "uid " + std::to_string(geteuid());
}

void show(const RunsOptions& options) {
    auto connection = store::open_database(options.db, db::OpenMode::read_only);
    db::check_schema(*connection);
    const payroll::RunSummary summary = payroll::stored_summary(*connection, options.run);
    OutputFile output(options.output, "the summary of run " + std::to_string(options.run));
    if (options.format == "json")
        output::write_summary_json(output.stream(), summary);
    else if (options.format == "csv")
        output::write_summary_csv(output.stream(), summary);
    else
        output::print_summary(output.stream(), summary, output::LoanList::all);
    output.finish();
}

void void_one(const RunsOptions& options) {
    if (options.reason.find_first_not_of(" \t") == std::string::npos)
        throw base::Error(base::ErrorKind::bad_input, "--reason must say why the run is voided");
    auto connection = store::open_database(options.db, db::OpenMode::read_write);
    tell_waits(*connection, "trelm runs void");
    db::check_schema(*connection);
    const payroll::VoidResult result =
        payroll::void_run(*connection, options.run, {payroll::utc_now(), operator_name(), options.reason},
                          options.force ? payroll::VoidOverwrite::overwrite : payroll::VoidOverwrite::refuse);
    if (options.quiet) return;
    const std::string period = result.run.period.text();
    std::cout << "Run " << result.run.id << " of period " << period << " is void.\n";
    if (!result.was_in_force)
        std::cout << "  Its lines were not in force; the lines in force for " << period << " are unchanged"
                  << (result.in_force ? " (run " + std::to_string(*result.in_force) + ")" : std::string()) << ".\n";
    else if (result.in_force)
        std::cout << "  The lines in force for " << period << " are now those of run " << *result.in_force << ".\n";
    else
        std::cout << "  The period " << period << " has no lines in force now.\n";
    if (result.run.lines_pruned) {
        std::cout << "  Its lines and its record of VLR_K were pruned before: no loan row was changed.\n";
        return;
    }
    std::cout << "  VLR_K put back on " << result.loans_restored << " " << base::plural(result.loans_restored, "loan row", "loan rows")
              << ".\n";
    if (!result.overwritten.empty())
        std::cout << "  --force: the values put back overwrite rows rewritten since: "
                  << base::shown_text(payroll::rewritten_since_text(result.overwritten)) << ".\n";
}

void prune(const RunsOptions& options) {
    auto connection = store::open_database(options.db, db::OpenMode::read_write);
    tell_waits(*connection, "trelm runs prune");
    db::check_schema(*connection);
    const payroll::PruneResult result = payroll::prune_runs(*connection, options.keep);
    if (options.quiet) return;
    const auto runs = static_cast<std::int64_t>(result.runs.size());
    std::cout << "Pruned " << runs << " " << base::plural(runs, "run", "runs") << " (" << result.lines << " "
              << base::plural(result.lines, "line", "lines") << " removed)";
    for (std::size_t i = 0; i < result.runs.size(); ++i) std::cout << (i ? ", " : ": ") << result.runs[i];
    std::cout << "; kept the " << options.keep << " latest complete runs of each period.\n";
}

} // namespace

void register_runs(CLI::App& app) {
    auto options = std::make_shared<RunsOptions>();
    CLI::App* command = app.add_subcommand("runs", "List the payroll runs of the database; show, void or prune them");
    add_db_option(command, options->db, DbNamed::checked_by_command);
    add_format_option(command, options->format, {"table", "csv", "json"});
    add_output_option(command, options->output, "the list");
    command->footer("Examples:\n"
                    "  trelm runs --db payroll.db\n"
                    "  trelm runs show 7 --db payroll.db\n"
                    "  trelm runs void 7 --db 'postgresql://trelm@db1/payroll' --reason \"wrong rate source\"\n\n"
                    "Exit status: 0 done, 2 bad input (the message names where), 1 any other failure.");

    CLI::App* show_command = command->add_subcommand("show", "Print a run's stored summary, with every loan that got no line and why");
    show_command->add_option("ID", options->run, "The run")->required()->check(whole_number(1, INT64_MAX));
    add_db_option(show_command, options->db, DbNamed::checked_by_command);
    add_format_option(show_command, options->format, {"table", "csv", "json"});
    add_output_option(show_command, options->output, "the summary");
    show_command->footer("Examples:\n  trelm runs show 7 --db payroll.db\n  trelm runs show 7 --db payroll.db --format json\n\n"
                         "Exit status: 0 done, 2 bad input (no such run), 1 any other failure.");
    show_command->callback([options] { guarded_with_db("trelm runs show", *options, [&] { show(*options); }); });

    CLI::App* void_command = command->add_subcommand(
        "void",
        "Take a run out of force: the period's lines in force become its latest earlier run's, VLR_K goes back on the rows it changed");
    void_command->add_option("ID", options->run, "The run")->required()->check(whole_number(1, INT64_MAX));
    add_db_option(void_command, options->db, DbNamed::checked_by_command);
    void_command->add_option("--reason", options->reason, "Why the run is voided (kept with who and when)")->required();
    add_quiet_option(void_command, options->quiet, "Print nothing when done");
    void_command->add_flag("--force", options->force,
                           "Put back the VLR_K the run found even on loan rows rewritten since (by a later run or an import); says which");
    void_command->footer(
        "Examples:\n  trelm runs void 7 --db payroll.db --reason \"ran with --codes F instead of ' F'\"\n"
        "  TRELM_DB=payroll.db trelm runs void 7 --reason \"duplicate run\"\n\n"
        "A run that changed VLR_K is voided only while no later run that is not void has settled the loan rows again and\n"
        "every row still holds what it wrote: void the later runs first, the latest first (or give --force).\n\n"
        "Exit status: 0 voided, 2 bad input (no such run, void already, its loan rows rewritten since by a later run or an\n"
        "import, the earlier run pruned; nothing changed), 1 any other failure.");
    void_command->callback([options] { guarded_with_db("trelm runs void", *options, [&] { void_one(*options); }); });

    CLI::App* prune_command =
        command->add_subcommand("prune", "Remove the lines of old superseded runs, keeping the N latest runs of each period");
    prune_command->add_option("--keep", options->keep, "Complete runs to keep per period, 1 or more (the one in force is always kept)")
        ->required()
        ->check(whole_number(1, INT64_MAX));
    add_db_option(prune_command, options->db, DbNamed::checked_by_command);
    add_quiet_option(prune_command, options->quiet, "Print nothing when done");
    prune_command->footer(
        "Examples:\n  trelm runs prune --keep 2 --db payroll.db\n  trelm runs prune --keep 1 --db 'host=db1 dbname=payroll user=trelm'\n\n"
        "Exit status: 0 done (all in one transaction), 2 bad input, 1 any other failure (nothing removed).");
    prune_command->callback([options] { guarded_with_db("trelm runs prune", *options, [&] { prune(*options); }); });

    command->callback([options, command] {
        if (!command->get_subcommands().empty()) return;
        guarded_with_db("trelm runs", *options, [&] {
            auto connection = store::open_database(options->db, db::OpenMode::read_only);
            db::check_schema(*connection);
            OutputFile output(options->output, "the list of runs");
            output::list_runs_to(*connection, export_format(options->format), output.stream());
            output.finish();
        });
    });
}

} // namespace trelm::tool
