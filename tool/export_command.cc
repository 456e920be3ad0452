// `trelm export --db DB (--run ID | --period YYYY-MM) [--format csv|json] [--by concept]
// [--employee E] [--loan N] [--concept C] [--output FILE|-]`: the posted lines of a run, or
// those in force for a period, for accounting (output/line_export.h).
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/hint_text.h"
#include "base/number_text.h"
#include "base/shown_text.h"
#include "db/connection.h"
#include "db/schema.h"
#include "output/line_export.h"
#include "record/kept_inputs.h"
#include "record/period.h"
#include "record/run_inputs.h"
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

struct ExportOptions {
    std::string db;
    std::int64_t run = 0;
    std::string period;
    std::string format = "csv";
    std::string by;
    bool cents = false;
    std::string output = "-";
    std::string summary;
    output::LineFilter filter;
    bool quiet = false;
};

void run_export(const ExportOptions& options, bool by_run) {
    check_files_apart({options.db, {}, {{"--output", options.output}, {"--summary", options.summary}}});
    auto connection = store::open_database(options.db, db::OpenMode::read_only);
    db::check_schema(*connection);
    std::int64_t run = options.run;
    if (by_run) {
        payroll::run_with_lines(*connection, run);
    } else {
        payroll::Period period = payroll::parse_period(options.period);
        std::optional<std::int64_t> in_force = payroll::run_in_force(*connection, period);
        if (!in_force)
            throw base::Error(base::ErrorKind::bad_input,
                              "period " + period.text() + " has no lines in force: no complete run that is not void (see `trelm runs`)");
        run = *in_force;
    }
    if (options.by == "loan-type" && payroll::kept_state(*connection, run) != payroll::KeptState::kept)
        std::cerr << "trelm export: " << payroll::not_kept_message(run, payroll::kept_state(*connection, run))
                  << ": its loan types are those the loan table holds now\n";
    const output::ExportFormat format = export_format(options.format);
    output::ExportRounding rounding;
    rounding.to_units = options.cents;
    rounding.decimals = payroll::currency_decimals(*connection);
    StatusLine status(!options.quiet);
    const std::string what =
        (options.by.empty() ? std::string("the lines") : "the totals per " + options.by) + " of run " + std::to_string(run);
    std::string doing;
    const output::LineProgress progress = [&](std::int64_t lines) {
        status.say(doing + " " + what + ": " + base::grouped(lines) + " " + std::string(base::plural(lines, "line", "lines")));
    };
    enum class Pass { check, write };
    auto write = [&](Pass pass, std::ostream& out, output::UnitsControl* control) {
        doing = pass == Pass::check ? "checking" : "writing";
        status.say(doing + " " + what);
        if (options.by == "concept")
            output::export_totals(*connection, run, output::ExportGrouping::by_concept, format, rounding, out, options.filter, progress,
                                  control);
        else if (options.by == "employee")
            output::export_totals(*connection, run, output::ExportGrouping::by_employee, format, rounding, out, options.filter, progress,
                                  control);
        else if (options.by == "loan-type")
            output::export_totals(*connection, run, output::ExportGrouping::by_loan_type, format, rounding, out, options.filter, progress,
                                  control);
        else if (options.cents)
            output::export_rounded_lines(*connection, run, format, rounding.decimals, out, options.filter, progress, control);
        else
            output::export_lines(*connection, run, format, out, options.filter, progress);
    };
    // Every line is read and checked before the first is printed: a bad stored line stops the
    // export with nothing printed, rather than after half of the lines. A file is put in place
    // only once whole (OutputFile), so it is written in one pass; standard output is written
    // after a first pass that checks every line. A run's lines never change once it has
    // landed, so both passes read the same lines.
    if (options.output.empty() || options.output == "-") {
        std::ostream discard(nullptr);
        write(Pass::check, discard, nullptr);
    }
    // The control of a journal in units: per concept and for all the lines, the sum of the
    // rounded lines beside the exact total, kept apart from the data rows so that an import
    // reads the lines (or totals) alone and checks them against it.
    output::UnitsControl control(rounding.decimals);
    std::optional<OutputFile> summary;
    if (!options.summary.empty()) summary.emplace(options.summary, "the control totals of run " + std::to_string(run));
    OutputFile output(options.output, what);
    write(Pass::write, output.stream(), options.cents ? &control : nullptr);
    status.clear();
    output.finish();
    if (summary) {
        output::write_units_control(control, payroll::run_with_lines(*connection, run).period.text(), run,
                                    format == output::ExportFormat::json ? output::ExportFormat::json : output::ExportFormat::csv,
                                    summary->stream());
        summary->finish();
    }
    if (options.cents && !summary && !options.quiet) {
        const output::UnitsControl::Row& all = control.all();
        std::cerr << "trelm export: " << base::grouped(all.entries) << " " << base::plural(all.entries, "line", "lines")
                  << " rounded to the currency's units add up to " << base::money_text(control.rounded(all), rounding.decimals)
                  << "; the record's exact total is " << base::money_text(all.exact, rounding.decimals)
                  << " (difference, exact - rounded: " << base::money_text(control.difference(all), rounding.decimals)
                  << "; per concept: --summary FILE)\n";
    }
}

} // namespace

void register_export(CLI::App& app) {
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = app.add_subcommand("export", "Print the posted lines of a run, or those in force for a period, for accounting");
    add_db_option(command, options->db);
    auto* run = command->add_option("--run", options->run, "The run whose lines to print")->check(whole_number(1, INT64_MAX));
    auto* period = command->add_option("--period", options->period, "The period (YYYY-MM) whose lines in force to print");
    run->excludes(period);
    add_format_option(command, options->format, {"table", "csv", "json"});
    command
        ->add_option("--by", options->by,
                     "Totals instead of lines: concept (one row per concept code), employee (per employee and concept: a payslip feed) "
                     "or loan-type (per loan type, MSP.TIPO as the run computed each loan, and concept)")
        ->check(CLI::IsMember({"concept", "employee", "loan-type"}));
    command->add_flag(
        "--cents", options->cents,
        "For a journal: each line also rounded to the currency's smallest unit (AMOUNT), half away from zero on the exact "
        "stored value; with --by, TOTAL is the sum of the rounded lines, beside EXACT_TOTAL and DIFFERENCE (exact - rounded); the "
        "control totals per concept and of all the lines go to --summary FILE (in short to standard error without it)");
    command->add_option("--employee", options->filter.employee, "Only the lines of this employee (EMPLEADO)");
    command->add_option("--loan", options->filter.loan, "Only the lines of this loan (N_PRESTAMO)");
    command->add_option("--concept", options->filter.code, "Only the lines of this concept code (Concepto)");
    add_output_option(command, options->output, "the lines or totals");
    command
        ->add_option("--summary", options->summary,
                     "With --cents: file to write the control totals to (per concept and for all the lines: ENTRIES, TOTAL of the "
                     "rounded lines, EXACT_TOTAL, DIFFERENCE), in CSV or, with --format json, JSON; without it, the total of all the "
                     "lines and its difference go to standard error")
        ->type_name("FILE|-")
        ->check(path_given(DashTaken::standard_output));
    add_quiet_option(command, options->quiet, "No status line while the lines are checked and written");
    command->footer(
        "Examples:\n"
        "  trelm export --db payroll.db --period 2024-06 --output lines.csv\n"
        "  trelm export --db payroll.db --period 2024-06 --by concept\n"
        "  trelm export --db payroll.db --period 2024-06 --by employee --output payslips.csv\n"
        "  trelm export --db payroll.db --period 2024-06 --cents --by concept\n"
        "  trelm export --db payroll.db --period 2024-06 --cents --output journal.csv --summary control.csv\n"
        "  trelm export --db 'postgresql://trelm@db1/payroll' --run 7 --employee E-000042 --format json\n\n"
        "Numbers are plain decimals, exact as stored; totals are the exact sums of the lines (their nearest doubles). "
        "--cents rounds each line once to the currency's decimals (2 unless the setting TRELM:CURRENCY_DECIMALS says 0 to 6), "
        "half away from zero on the exact value of the stored double, and adds those rounded lines: a journal of them balances "
        "to the unit, and DIFFERENCE says how far it is from the record. CSV texts that begin with a tab or a carriage return, "
        "or whose first character past any blanks is = + - @ or a full-width form of one, get a leading ' (inert in a spreadsheet).\n"
        "Exit status: 0 done, 2 bad input (the message names where), 1 any other failure.");
    command->callback([options, run, period] {
        guarded_callback("trelm export", [&] {
            if (run->count() == 0 && period->count() == 0)
                throw base::Error(base::ErrorKind::bad_input, "give --run ID or --period YYYY-MM");
            if (!options->summary.empty() && !options->cents)
                throw base::Error(base::ErrorKind::bad_input, "--summary gives the control totals of --cents: give --cents as well");
            if (!options->summary.empty() && options->summary == options->output)
                throw base::Error(base::ErrorKind::bad_input,
                                  "--summary and --output name the same place: give the control totals a file of their own");
            run_export(*options, run->count() > 0);
            return kExitDone;
        });
    });
}

} // namespace trelm::tool
