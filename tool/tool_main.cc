// The trelm tool: one subcommand per file, each added to the app by its register_ function.
#include "tool/tool_main.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "base/shown_text.h"
#include "tool/exit_status.h"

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

// The edit distance of two names (insertions, deletions, substitutions).
std::size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// When the first argument names no command (and is no option), says so with the nearest
// command and answers true.
bool unknown_command(const CLI::App& app, int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return false;
    const std::string given = argv[1];
    std::string nearest, all;
    std::size_t best = std::string::npos;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string& name = command->get_name();
        if (name == given) return false;
        all += (all.empty() ? "" : ", ") + name;
        const std::size_t distance = edit_distance(given, name);
        if (distance < best) {
            best = distance;
            nearest = name;
        }
    }
    std::cerr << "trelm: unknown command \"" << base::shown_text(given) << "\"";
    if (best <= std::max<std::size_t>(2, given.size() / 2)) std::cerr << "; did you mean \"" << nearest << "\"?";
    std::cerr << "\nThe commands: " << all << " (trelm COMMAND --help tells more)\n";
    return true;
}

} // namespace

int tool_main(int argc, char** argv, call::HostWrapper* host_wrapper) {
    CLI::App app{"trelm: the TRELM loan-deduction module's companion tool"};
    app.set_version_flag("--version", "trelm " TRELM_VERSION);
    app.require_subcommand(1);
    // A usage error quotes what was given: control characters in it are shown escaped.
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) { return base::shown_lines(CLI::FailureMessage::simple(failed, e)); });
    app.footer("Every command that works on a payroll database takes --db: an SQLite file, or a PostgreSQL target such as\n"
               "'postgresql://trelm@db1/payroll' or 'host=db1 dbname=payroll user=trelm'; TRELM_DB gives it when --db is left out.\n"
               "Examples:\n"
               "  trelm demo\n"
               "  trelm run --db payroll.db --period 2024-06 --dry-run\n"
               "  trelm compare --db payroll.db 2024-05 2024-06");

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

    if (unknown_command(app, argc, argv)) return kExitBadInput;
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code(); // a command's own failure; it has said why
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kExitDone : kExitBadInput; // --help answers 0; every usage error 2
    } catch (const std::exception& e) {
        std::cerr << "trelm: " << base::shown_text(e.what()) << "\n";
        return kExitFailure;
    }
    return kExitDone;
}

} // namespace trelm::tool
