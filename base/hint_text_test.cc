// A value quoted for the shell comes back whole from a real shell, whatever it holds; plain
// words stay unquoted so hints read as typed; the noun after a count.
#include "base/hint_text.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace trelm::base {
namespace {

// What `sh -c 'printf %s WORD'` prints for the word given.
std::string through_shell(const std::string& word) {
    const std::string inner = "printf %s " + word;
    const std::string command = "sh -c " + shell_quoted(inner);
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "<no shell>";
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(HintText, AQuotedValueComesBackWholeFromTheShell) {
    for (const std::string text : {"host=db1 dbname=payroll user=trelm", "it's a demo.db", "$HOME/`id`/$(id)", "a\"b\\c!*?[x]~",
                                   "line\nbreak", "", " ", "#comment", "-dash", "tab\there", "caf\xc3\xa9 pay;roll&|<>"}) {
        EXPECT_EQ(through_shell(shell_quoted(text)), text) << shell_quoted(text);
    }
}

TEST(HintText, PlainWordsStayAsTyped) {
    for (const std::string text : {"payroll.db", "/var/lib/trelm/payroll.db", "postgresql://trelm@db1/payroll", "2024-06", "P-0000001"})
        EXPECT_EQ(shell_quoted(text), text);
    EXPECT_EQ(shell_quoted("host=db1 dbname=payroll"), "'host=db1 dbname=payroll'");
    EXPECT_EQ(shell_quoted("it's"), "'it'\\''s'");
}

TEST(HintText, OneNounAfterOneAndManyAfterTheRest) {
    for (const auto& [count, noun] : std::vector<std::pair<std::int64_t, std::string>>{{0, "rows"}, {1, "row"}, {2, "rows"}, {-1, "row"}, {1000, "rows"}})
        EXPECT_EQ(plural(count, "row", "rows"), noun) << count;
}

} // namespace
} // namespace trelm::base
