#include "tool/common_options.h"

#include <algorithm>

namespace trelm::tool {

CLI::Validator path_given(DashTaken dash) {
    const std::string give = dash == DashTaken::standard_output ? "give a file, or - for standard output" : "give a file";
    return CLI::Validator([give](std::string& text) -> std::string { return text.empty() ? "an empty path names no file: " + give : ""; },
                          "", "path given");
}

CLI::Option* add_output_option(CLI::App* command, std::string& output, const std::string& what, OldSpelling old) {
    const std::string names = old == OldSpelling::out ? "--output,--out" : "--output";
    return command->add_option(names, output, "File to write " + what + " to, - for standard output (default -)")
        ->type_name("FILE|-")
        ->check(path_given(DashTaken::standard_output));
}

CLI::Option* add_format_option(CLI::App* command, std::string& format, const std::vector<std::string>& formats) {
    std::string listed;
    for (std::size_t i = 0; i < formats.size(); ++i) listed += (i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ") + formats[i];
    CLI::Option* option =
        command->add_option("--format", format, listed + " (default " + format + ")")->check(CLI::IsMember(formats))->type_name("FORMAT");
    if (std::find(formats.begin(), formats.end(), "json") != formats.end())
        command
            ->add_flag_callback(
                "--json", [&format] { format = "json"; }, "The same as --format json")
            ->excludes(option);
    return option;
}

output::ExportFormat export_format(const std::string& format) {
    return format == "json" ? output::ExportFormat::json : format == "csv" ? output::ExportFormat::csv : output::ExportFormat::table;
}

CLI::Option* add_quiet_option(CLI::App* command, bool& quiet, const std::string& help) { return command->add_flag("--quiet", quiet, help); }

CLI::Option* add_module_option(CLI::App* command, std::string& module) {
    return command
        ->add_option("--module", module,
                     "The libtrelm.so to load (default: libtrelm.so.0 beside this program, or in its installed lib folder)")
        ->check(path_given(DashTaken::no));
}

} // namespace trelm::tool
