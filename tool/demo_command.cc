// `trelm demo [--loans N] [--db FILE] [--period YYYY-MM] [--report HTML] [--format table|csv|json] [--output FILE|-]`:
// makes a sample payroll database (import/demo_data.h), runs one period over it, printing the
// summary (to --output), and writes the period's report (tool/report_output.h) beside the database (FILE with the
// extension .html) or to HTML. Everything it needs it sets up itself; it replaces FILE only when
// FILE is an earlier demo database, and the report only when it is an earlier report.
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/hint_text.h"
#include "base/shown_text.h"
#include "call/module_loader.h"
#include "db/connection.h"
#include "db/pg_target.h"
#include "db/schema.h"
#include "import/demo_data.h"
#include "record/period.h"
#include "store/open_database.h"
#include "tool/command_guard.h"
#include "tool/common_options.h"
#include "tool/distinct_files.h"
#include "tool/exit_status.h"
#include "tool/number_option.h"
#include "tool/report_output.h"
#include "tool/run_console.h"
#include "tool/run_report.h"

namespace trelm::tool {
namespace {

// The most loans a sample may have: ten million take some minutes and a few GB.
constexpr std::int64_t kMostDemoLoans = 10'000'000;

struct DemoCommandOptions {
    std::string db = "trelm-demo.db";
    std::int64_t loans = 10000;
    std::string period = "2024-06";
    int index_years = 20;
    std::string module;
    std::string report;
    std::string format = "table";
    std::string output = "-";
    bool quiet = false;
};

// Makes room for a fresh demo database at path: removes an earlier demo's file (and a journal
// left by a demo that was killed); refuses to touch any other file.
void clear_path(const std::string& path) {
    if (db::is_postgres_target(path)) {
        // A server's database is no file to remove: an earlier demo's rows go instead, and a
        // payroll database the demo did not make is left alone.
        auto connection = store::open_database(path, db::OpenMode::read_write);
        if (!connection->has_table("MSP")) return;
        if (!payroll::is_demo_database(path))
            throw base::Error(base::ErrorKind::refused,
                              connection->describe() + " holds a payroll database that is not a demo database; give another one with --db");
        const auto& tables = db::payroll_tables();
        db::in_transaction(*connection, [&] {
            for (auto table = tables.rbegin(); table != tables.rend(); ++table) // lines before their runs
                if (connection->has_table(table->name)) connection->exec("DELETE FROM " + table->name);
        });
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    if (!payroll::is_demo_database(path))
        throw base::Error(base::ErrorKind::refused, path + " exists and is not a demo database; give another file with --db");
    std::filesystem::remove(path);
    for (const char* beside : {"-journal", "-wal", "-shm"}) std::filesystem::remove(path + beside, ec);
}

// What an interrupted demo leaves: nothing, where it made a file (the file and its journal
// go); on a server, the empty tables, marked as the demo's so that the next demo replaces them.
void remove_partial_demo(const std::string& path, std::unique_ptr<db::Connection>& connection) {
    if (db::is_postgres_target(path)) {
        if (connection) payroll::mark_demo_database(*connection);
        std::cerr << "trelm demo: the sample tables on " << base::shown_text(db::masked_target(path)) << " are left empty\n";
        return;
    }
    connection.reset();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + "-journal", ec);
    std::filesystem::remove(path + "-wal", ec);
    std::filesystem::remove(path + "-shm", ec);
    std::cerr << "trelm demo: the unfinished sample database " << base::shown_text(path) << " was removed\n";
}

// Where the demo's report goes: where --report says; else beside the database file, named as
// it is with .html; "" (none) for a server's database, which has no folder to go beside.
std::string report_path(const DemoCommandOptions& options) {
    if (!options.report.empty()) return options.report;
    if (db::is_postgres_target(options.db)) return "";
    return std::filesystem::path(options.db).replace_extension(".html").string();
}

int demo_command(const DemoCommandOptions& options) {
    // Ctrl-C or a termination signal stops the demo cleanly wherever it is: while it makes its
    // sample as while it runs.
    ConsoleObserver signals(options.quiet ? Progress::hidden : Progress::shown);
    signals.label("making the sample");
    std::unique_ptr<db::Connection> connection;
    payroll::DemoOptions demo;
    demo.loans = options.loans;
    demo.index_years = options.index_years;
    demo.period = payroll::parse_period(options.period);
    demo.stop_requested = [&] { return signals.stop_requested(); };
    demo.progress = [&](std::int64_t done, std::int64_t total) { signals.progress(done, total); };
    const std::filesystem::path module_path = options.module.empty() ? call::default_module_path() : std::filesystem::path(options.module);
    const std::string report = report_path(options);
    check_files_apart({options.db,
                       {{"the module", module_path.string()}},
                       {{options.report.empty() ? "the report" : "--report", report}, {"--output", options.output}}});
    call::Module module(module_path);
    std::error_code ec;
    if (!report.empty() && report != "-" && std::filesystem::exists(report, ec) && !is_trelm_report(report))
        throw base::Error(base::ErrorKind::refused, report + " exists and is not a trelm report; give another file with --report");
    clear_path(options.db);
    connection = store::open_database(options.db, db::OpenMode::create);
    tell_waits(*connection, "trelm demo");
    db::create_schema(*connection);
    try {
        payroll::fill_demo_data(*connection, demo);
        signals.clear();
    } catch (const payroll::RunInterrupted&) {
        signals.clear();
        std::cerr << "trelm demo: interrupted while the sample was made; nothing of it was written\n";
        remove_partial_demo(options.db, connection);
        return kExitInterrupted;
    }
    if (options.format == "table" && !options.quiet)
        std::cout << "Made the sample payroll database " << base::shown_text(options.db) << ": " << options.loans << " "
                  << base::plural(options.loans, "loan", "loans") << ", fixed-rate and index-linked (UVR, DTF, IPC), "
                  << options.index_years << " years of monthly index rows.\n\n";
    payroll::RunOptions run;
    run.period = demo.period;
    ReportOptions report_run;
    report_run.format = export_format(options.format);
    report_run.quiet = options.quiet;
    report_run.output = options.output;
    int status = run_and_report(*connection, module, run, report_run, "trelm demo");
    if (status == kExitInterrupted) remove_partial_demo(options.db, connection);
    if (status != 0) return status;
    if (!report.empty()) {
        payroll::PeriodReportOptions report_options;
        report_options.period = demo.period;
        try {
            StatusLine writing(!options.quiet);
            writing.say("writing the report of " + demo.period.text() + " to " + report);
            write_report(*connection, module, report_options, report);
        } catch (const std::exception& e) {
            std::cerr << "trelm demo: the run landed, but its report was not written: " << base::shown_text(e.what()) << "\n";
            return kExitAfterLanding;
        }
    }
    if (options.format != "table" || options.quiet) return 0; // standard output holds the CSV or JSON summary alone
    if (!report.empty())
        std::cout << "\nReport of " << demo.period.text() << ": " << base::shown_text(report) << " (open it in a browser)\n";
    // The hints work when pasted: the database is quoted for the shell, a server's
    // password is never in them (a target that holds one is refused: PGPASSWORD gives it).
    const std::string db = base::shown_text(base::shell_quoted(options.db));
    std::cout << "\nNext: trelm explain --db " << db << " --period " << run.period.text() << " --loan P-0000001\n"
              << "      trelm export --db " << db << " --period " << run.period.text() << " | head\n"
              << "      trelm report --db " << db << " --period " << run.period.text() << " --output report.html\n"
              << "      trelm runs --db " << db << "\n";
    return 0;
}

} // namespace

void register_demo(CLI::App& app) {
    auto options = std::make_shared<DemoCommandOptions>();
    CLI::App* command = app.add_subcommand("demo", "Make a sample payroll database and run one period over it");
    command->add_option("--loans", options->loans, "Number of sample loans (default 10000, at most 10000000)")
        ->check(whole_number(0, kMostDemoLoans));
    command->add_option("--db", options->db, "The database file to make (default trelm-demo.db)");
    command->add_option("--period", options->period, "The period the sample is made for and run (default 2024-06)");
    command->add_option("--index-years", options->index_years, "Years of monthly index rows up to the period (default 20)")
        ->check(whole_number(1, 200));
    add_module_option(command, options->module);
    command
        ->add_option("--report", options->report,
                     "The HTML file for the period's report (default: beside the database file, named as it is with .html)")
        ->check(path_given(DashTaken::standard_output));
    add_format_option(command, options->format, {"table", "csv", "json"})
        ->description("table (default), csv or json: how the summary of the run is printed");
    add_output_option(command, options->output, "the summary of the run");
    add_quiet_option(command, options->quiet, "No progress, no summary and no hints; failures still go to standard error");
    command->footer("Examples:\n"
                    "  trelm demo\n"
                    "  trelm demo --loans 200000 --db big-demo.db --format json --output summary.json\n"
                    "  trelm demo --db 'postgresql://trelm@db1/demo' --period 2024-07\n\n"
                    "Exit status: 0 done, 2 bad input (the message names where), 1 any other failure, 130 interrupted, 3 the run landed "
                    "but something after the commit failed, "
                    "4 the connection to the server was lost during the commit of the run.");
    command->callback([options] { guarded_callback("trelm demo", [&] { return demo_command(*options); }); });
}

} // namespace trelm::tool
