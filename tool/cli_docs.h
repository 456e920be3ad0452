// The tool's manual page and its bash completion, both made from the app that tool_main()
// parses command lines with (define_commands), so neither can name a command or an option the
// tool does not have, or leave one out. The build makes both files (trelm_cli_docs) and
// installs them with the tool.
//
// Pure functions over a defined app: callable from any thread that owns it.
#ifndef TRELM_TOOL_CLI_DOCS_H
#define TRELM_TOOL_CLI_DOCS_H

#include <string>

#include <CLI/CLI.hpp>

namespace trelm::tool {

// The manual page (man(7) macros) of app: every command and subcommand with its arguments,
// options, examples and exit statuses, as their --help tells them.
std::string man_page(const CLI::App& app, const std::string& version);

// A bash completion script for app: commands and subcommands, each command's options, and the
// values of an option that takes one of a list (--format); file names for any other value.
std::string bash_completion(const CLI::App& app);

} // namespace trelm::tool

#endif // TRELM_TOOL_CLI_DOCS_H
