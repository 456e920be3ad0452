// The manual page and the bash completion the build makes: the completion, run by bash,
// offers the tool's commands, subcommands, options and an option's values; the page renders
// without a warning and has a section for every command with every one of its options.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/tool_runner.h"
#include "tool/tool_main.h"

namespace trelm {
namespace {

// The words bash's completion offers for line (the word being completed last, "" for a new
// word), one each.
std::vector<std::string> completed(const std::string& line) {
    const std::string script = "source '" TRELM_BASH_COMPLETION "'; COMP_WORDS=(" + line + "); COMP_CWORD=$((${#COMP_WORDS[@]}" +
                               (line.back() == ' ' ? "" : " - 1") + ")); _trelm; printf '%s\\n' \"${COMPREPLY[@]}\"";
    auto result = testing::run_program("/bin/bash", {"--norc", "-c", script});
    std::vector<std::string> words;
    std::istringstream lines(result.out);
    for (std::string word; std::getline(lines, word);)
        if (!word.empty()) words.push_back(word);
    std::sort(words.begin(), words.end());
    return words;
}

TEST(CliDocs, BashCompletesCommandsSubcommandsOptionsAndTheirValues) {
    struct Case {
        std::string line;
        std::vector<std::string> offered;
    };
    const std::vector<Case> cases = {
        {"trelm ru", {"run", "runs"}},
        {"trelm runs sh", {"show"}},
        {"trelm runs show 7 --fo", {"--format"}},
        {"trelm export --format ", {"csv", "json", "table"}},
        {"trelm compare --format ", {"csv", "json", "table"}},
        {"trelm report --ou", {"--out", "--output"}},
        {"trelm export --by ", {"concept", "employee", "loan-type"}},
        {"trelm help ", {"call", "compare", "demo", "explain", "export", "help", "import", "init", "report", "run", "runs"}},
        {"trelm help runs ", {"prune", "show", "void"}},
    };
    for (const Case& c : cases) EXPECT_EQ(completed(c.line), c.offered) << c.line;
}

TEST(CliDocs, TheManualPageRendersCleanlyWithEveryCommandAndOption) {
    auto rendered = testing::run_program("/usr/bin/groff", {"-man", "-ww", "-z", TRELM_MAN_PAGE});
    EXPECT_EQ(rendered.status, 0);
    EXPECT_EQ(rendered.err, "");
    const std::string page = testing::read_file(TRELM_MAN_PAGE);
    CLI::App app;
    tool::define_commands(app);
    std::vector<std::pair<std::string, const CLI::App*>> commands;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        commands.emplace_back("trelm " + command->get_name(), command);
        for (const CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; }))
            commands.emplace_back("trelm " + command->get_name() + " " + sub->get_name(), sub);
    }
    for (const auto& [path, command] : commands) {
        const std::size_t section = page.find(".SS \"" + path + " ");
        ASSERT_NE(section, std::string::npos) << path;
        const std::size_t end = page.find(".SS", section + 1);
        const std::string text = page.substr(section, end - section);
        for (const CLI::Option* option : command->get_options())
            for (const std::string& name : option->get_lnames())
                if (name != "help") {
                    std::string written = "\\-\\-";
                    for (char c : name) written += c == '-' ? std::string("\\-") : std::string(1, c);
                    EXPECT_NE(text.find(written), std::string::npos) << path << " --" << name;
                }
    }
}

} // namespace
} // namespace trelm
