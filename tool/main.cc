// The trelm tool: one subcommand per file, each added to the app by its register_ function.
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

namespace trelm::tool {
// One line per command.
void register_call(CLI::App& app);
void register_init(CLI::App& app);
void register_import(CLI::App& app);
void register_export(CLI::App& app);
void register_runs(CLI::App& app);
void register_run(CLI::App& app);
void register_explain(CLI::App& app);
void register_demo(CLI::App& app);
void register_compare(CLI::App& app);
} // namespace trelm::tool

int main(int argc, char** argv) {
    CLI::App app{"trelm: the TRELM loan-deduction module's companion tool"};
    app.set_version_flag("--version", "trelm " TRELM_VERSION);
    app.require_subcommand(1);

    // One line per command.
    trelm::tool::register_call(app);
    trelm::tool::register_init(app);
    trelm::tool::register_import(app);
    trelm::tool::register_export(app);
    trelm::tool::register_runs(app);
    trelm::tool::register_run(app);
    trelm::tool::register_explain(app);
    trelm::tool::register_demo(app);
    trelm::tool::register_compare(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code(); // a command's own failure; it has said why
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : 2; // --help answers 0; every usage error 2
    } catch (const std::exception& e) {
        std::cerr << "trelm: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
