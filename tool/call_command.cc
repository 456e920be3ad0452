// `trelm call FILE|- [--format json|csv] [--output FILE|-]`: replays one call of TRELM from a case file and prints its effects.
//
// Order of work: read and check the whole case (a bad one ends here with exit status 2, before
// any module is touched), load the module, put the case into a fresh reference host, call
// TRELM once, print the effects. Exit status 1 for any other failure.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "base/shown_text.h"
#include "call/call_once.h"
#include "call/case_file.h"
#include "call/effects.h"
#include "call/module_loader.h"
#include "output/explain_text.h"
#include "tool/command_guard.h"
#include "tool/common_options.h"
#include "tool/distinct_files.h"
#include "tool/exit_status.h"
#include "tool/output_file.h"

namespace trelm::tool {
namespace {

struct CallOptions {
    std::string case_path;
    std::string module_path;
    std::string output = "-";
    std::string format = "json";
};

// The most bytes a case file may hold. A case is a few kilobytes, a few hundred with years of
// index rows; anything past this (a device such as /dev/zero, a wrong file) is refused before
// it fills the memory.
constexpr std::size_t kMaxCaseBytes = std::size_t{4} << 20;

// All of in, up to kMaxCaseBytes; throws CaseError past them.
std::string read_bounded(std::istream& in) {
    std::string text;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxCaseBytes)
            throw call::CaseError("",
                                  "is larger than " + std::to_string(kMaxCaseBytes >> 20) + " MiB; no case file is (is it a case file?)");
    }
    return text;
}

// The case text from a file, or from standard input for "-"; throws CaseError when unreadable
// or too large.
std::string read_case_text(const std::string& path) {
    if (path == "-") {
        std::string text = read_bounded(std::cin);
        if (std::cin.bad()) throw call::CaseError("", "cannot read the case from standard input");
        return text;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw call::CaseError("", "is a directory, not a case file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw call::CaseError("", "cannot open the case file: " + std::string(std::strerror(errno)));
    std::string text = read_bounded(in);
    if (in.bad()) throw call::CaseError("", "cannot read the case file: " + std::string(std::strerror(errno)));
    return text;
}

int run_call(const CallOptions& options) {
    const std::string shown_path = options.case_path == "-" ? "<stdin>" : options.case_path;
    std::optional<call::Case> parsed;
    try {
        parsed = call::parse_case(read_case_text(options.case_path));
    } catch (const call::CaseError& e) {
        throw base::Error(e.kind(), shown_path + ": " + e.what()); // the message names the file
    }

    const std::filesystem::path module_path =
        options.module_path.empty() ? call::default_module_path() : std::filesystem::path(options.module_path);
    check_files_apart({"", {{"the module", module_path.string()}, {"the case file", options.case_path}}, {{"--output", options.output}}});
    call::Module module(module_path);
    const call::Effects effects = call::call_once(module, *parsed);
    OutputFile output(options.output, "the effects of the call");
    if (options.format == "csv")
        output::write_effects_csv(output.stream(), effects);
    else
        output.stream() << call::format_effects(effects);
    // A failed MNDC statement is part of what a case may describe (its stop prompt is in
    // the effects); every failed host operation is named here so none goes unseen.
    for (const refhost::HostFailure& failure : effects.host_failures)
        std::cerr << "trelm call: host: " << base::shown_text(failure.text) << "\n";
    output.finish();
    return kExitDone;
}

} // namespace

void register_call(CLI::App& app) {
    auto options = std::make_shared<CallOptions>();
    CLI::App* call = app.add_subcommand("call", "Replay one call of TRELM from a case file and print its effects as JSON");
    call->add_option("FILE", options->case_path, "Case file (JSON), or - for standard input")->required();
    add_module_option(call, options->module_path);
    add_format_option(call, options->format, {"json", "csv"})
        ->description("json (default): the effects as the case format writes them; csv: the same values for a spreadsheet, one row "
                      "each (section,item,name,value), as trelm explain --format csv writes them");
    add_output_option(call, options->output, "the effects");
    call->footer("Examples:\n"
                 "  trelm call tests/cases/typical.json\n"
                 "  trelm call - < loan.json\n"
                 "  trelm call loan.json --format csv --output effects.csv\n"
                 "  trelm call loan.json --module /opt/payroll/lib/libtrelm.so\n\n"
                 "Exit status: 0 done, 2 bad case file (no call made), 1 any other failure.");
    call->callback([options] { guarded_callback("trelm call", [&] { return run_call(*options); }); });
}

} // namespace trelm::tool
