// The trelm tool: one subcommand per file, each added to the app by its register_ function.
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

namespace trelm::tool {
// One line per command.
void register_call(CLI::App& app);
} // namespace trelm::tool

int main(int argc, char** argv) {
    CLI::App app{"trelm: the TRELM loan-deduction module's companion tool"};
    app.require_subcommand(1);

    // One line per command.
    trelm::tool::register_call(app);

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
