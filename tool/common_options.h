// The options that several commands share, each defined here once so that every command
// reads the same: where its output goes (--output FILE|-), in which format (--format), whether
// it shows progress (--quiet), and which module it loads (--module).
//
// Threads: used while the command line is built, on the main thread.
#ifndef TRELM_TOOL_COMMON_OPTIONS_H
#define TRELM_TOOL_COMMON_OPTIONS_H

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "output/line_export.h"

namespace trelm::tool {

// Names an option's older spelling that is still taken.
enum class OldSpelling { none, out };

// A CLI11 check that refuses an empty path (`--output ''`), which names no file: the usage
// error says to give a file, or - where standard output is meant (dash).
enum class DashTaken { no, standard_output };
CLI::Validator path_given(DashTaken dash);

// Adds --output FILE|- to command, stored in output ("-", standard output, by default); what
// says what is written ("the summary"). With OldSpelling::out, --out is taken as well.
CLI::Option* add_output_option(CLI::App* command, std::string& output, const std::string& what, OldSpelling old = OldSpelling::none);

// Adds --format to command, taking one of formats and stored in format, whose value on entry is
// the default. Where "json" is one of them, --json is kept as the short form of --format json.
CLI::Option* add_format_option(CLI::App* command, std::string& format, const std::vector<std::string>& formats);

// The format an --format value names: "table", "csv" or "json".
output::ExportFormat export_format(const std::string& format);

// Adds --quiet to command: help says what it leaves out.
CLI::Option* add_quiet_option(CLI::App* command, bool& quiet, const std::string& help);

// Adds --module to command, stored in module ("": the default module).
CLI::Option* add_module_option(CLI::App* command, std::string& module);

} // namespace trelm::tool

#endif // TRELM_TOOL_COMMON_OPTIONS_H
