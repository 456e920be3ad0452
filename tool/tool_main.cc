// The trelm tool: one subcommand per file, each added to the app by its register_ function.
#include "tool/tool_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/shown_text.h"
#include "tool/exit_status.h"
#include "tool/unknown_names.h"

namespace trelm::tool {
// One line per command.
void register_call(CLI::App& app);
void register_init(CLI::App& app);
void register_import(CLI::App& app);
void register_export(CLI::App& app);
void register_runs(CLI::App& app);
void register_run(CLI::App& app, call::HostWrapper* host_wrapper);
void register_explain(CLI::App& app);
void register_demo(CLI::App& app);
void register_compare(CLI::App& app);
void register_report(CLI::App& app);

namespace {

// `trelm help [COMMAND [SUBCOMMAND]]`: the help of the tool, or of the command named, on
// standard output, as COMMAND --help prints it.
void register_help(CLI::App& app) {
    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App* help = app.add_subcommand("help", "Print the help of the tool, or of a command: trelm help runs show");
    help->add_option("COMMAND", *words, "The command (and subcommand) to tell about");
    help->callback([&app, words] {
        const CLI::App* command = &app;
        std::string path = "trelm";
        for (const std::string& word : *words) {
            const CLI::App* sub = subcommand_named(*command, word);
            if (sub == nullptr) {
                std::vector<std::string> names;
                for (const CLI::App* each : command->get_subcommands([](const CLI::App*) { return true; }))
                    names.push_back(each->get_name());
                const std::string nearest = nearest_name(word, names);
                std::cerr << "trelm help: " << path << " has no command \"" << base::shown_text(word) << "\""
                          << (nearest.empty() ? std::string() : "; did you mean \"" + nearest + "\"?") << "\n";
                throw CLI::RuntimeError(kExitBadInput);
            }
            command = sub;
            path += " " + sub->get_name();
        }
        std::cout << command->get_formatter()->make_help(command, path, CLI::AppFormatMode::Normal) << std::flush;
        if (!std::cout) {
            std::cerr << "trelm help: cannot write to standard output\n";
            throw CLI::RuntimeError(kExitFailure);
        }
    });
}

} // namespace

void define_commands(CLI::App& app, call::HostWrapper* host_wrapper) {
    app.name("trelm");
    app.description("trelm: the TRELM loan-deduction module's companion tool");
    app.set_version_flag("--version", "trelm " TRELM_VERSION);
    app.require_subcommand(1);
    // A usage error quotes what was given: control characters in it are shown escaped.
    app.failure_message(
        [](const CLI::App* failed, const CLI::Error& e) { return base::shown_lines(CLI::FailureMessage::simple(failed, e)); });
    app.footer("Every command that works on a payroll database takes --db: an SQLite file, or a PostgreSQL target such as\n"
               "'postgresql://trelm@db1/payroll' or 'host=db1 dbname=payroll user=trelm'; TRELM_DB gives it when --db is left out.\n"
               "Commands that print take --output FILE|- and, where there is more than one form, --format (table, csv, json).\n"
               "Examples:\n"
               "  trelm demo\n"
               "  trelm run --db payroll.db --period 2024-06 --dry-run\n"
               "  trelm compare --db payroll.db 2024-05 2024-06\n"
               "  trelm help runs show");

    // One line per command.
    register_call(app);
    register_init(app);
    register_import(app);
    register_export(app);
    register_runs(app);
    register_run(app, host_wrapper);
    register_explain(app);
    register_demo(app);
    register_compare(app);
    register_report(app);
    register_help(app);
}

namespace {

// "trelm runs void": the tool and the commands the parse took.
std::string command_named(const CLI::App& app) {
    std::string name = "trelm";
    for (const CLI::App* at = &app;;) {
        const std::vector<const CLI::App*> taken = at->get_subcommands([](const CLI::App* command) { return command->parsed(); });
        if (taken.empty()) return name;
        at = taken.front();
        name += " " + at->get_name();
    }
}

// The status a command answered, once whatever it printed on standard output is out: a command
// that did its work but whose output could not all be written answers kExitFailure, saying so.
int after_output(const CLI::App& app, int status) {
    errno = 0;
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    if (status != kExitDone) return status; // it has said why it failed
    const int error = errno;
    std::cerr << command_named(app) << ": it did its work, but what it printed could not be written to standard output"
              << (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()) << "; it is lost\n";
    return kExitFailure;
}

int parse_and_run(CLI::App& app, const std::vector<std::string>& args) {
    try {
        // The name stays "trelm" whatever path the program was started by.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code(); // a command's own failure; it has said why
    } catch (const CLI::ParseError& e) {
        const bool asked = dynamic_cast<const CLI::CallForHelp*>(&e) != nullptr ||
                           dynamic_cast<const CLI::CallForAllHelp*>(&e) != nullptr ||
                           dynamic_cast<const CLI::CallForVersion*>(&e) != nullptr;
        // A mistyped name is the likelier fault than whatever CLI11 met first ("--period is
        // required" for `--perid 2024-06`): it is said with the name meant.
        if (!asked && report_unknown_name(app, args, std::cerr)) return kExitBadInput;
        const int status = app.exit(e);
        return status == 0 ? kExitDone : kExitBadInput; // --help answers 0; every usage error 2
    } catch (const std::exception& e) {
        std::cerr << "trelm: " << base::shown_text(e.what()) << "\n";
        return kExitFailure;
    }
    return kExitDone;
}

} // namespace

int tool_main(int argc, char** argv, call::HostWrapper* host_wrapper) {
    CLI::App app;
    define_commands(app, host_wrapper);
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    return after_output(app, parse_and_run(app, args));
}

} // namespace trelm::tool
