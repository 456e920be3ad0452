// The trelm tool: one subcommand per file, each added to the app by its register_ function.
#include "tool/tool_main.h"

#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "db/shown_text.h"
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

int tool_main(int argc, char** argv, call::HostWrapper* host_wrapper) {
    CLI::App app{"trelm: the TRELM loan-deduction module's companion tool"};
    app.set_version_flag("--version", "trelm " TRELM_VERSION);
    app.require_subcommand(1);
    // A usage error quotes what was given: control characters in it are shown escaped.
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) { return db::shown_lines(CLI::FailureMessage::simple(failed, e)); });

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

    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code(); // a command's own failure; it has said why
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? kExitDone : kExitBadInput; // --help answers 0; every usage error 2
    } catch (const std::exception& e) {
        std::cerr << "trelm: " << db::shown_text(e.what()) << "\n";
        return kExitFailure;
    }
    return kExitDone;
}

} // namespace trelm::tool
