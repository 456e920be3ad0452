// A mistyped command, subcommand or option named back with the nearest name the tool has, as
// "did you mean": `trelm rn`, `trelm runs shwo 1`, `trelm run --perid 2024-06`.
//
// Threads: on the main thread, over the app the command line was parsed with.
#ifndef TRELM_TOOL_UNKNOWN_NAMES_H
#define TRELM_TOOL_UNKNOWN_NAMES_H

#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace trelm::tool {

// The name of names nearest to given by edit distance, or "" when none is near enough to be
// what was meant.
std::string nearest_name(const std::string& given, const std::vector<std::string>& names);

// The subcommand of command named name, or nullptr.
CLI::App* subcommand_named(const CLI::App& command, const std::string& name);

// Walks args (the command line past the program's name) down the commands of app; at the first
// word that names no command where a command is wanted, or option that the command it follows
// does not take, writes why to err (with the nearest name when there is one) and answers true.
// Answers false when every name is known (a usage error is then something else).
bool report_unknown_name(const CLI::App& app, const std::vector<std::string>& args, std::ostream& err);

} // namespace trelm::tool

#endif // TRELM_TOOL_UNKNOWN_NAMES_H
