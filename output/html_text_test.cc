// Texts from the data in an HTML page.
#include "output/html_text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include <gtest/gtest.h>

namespace trelm::output {
namespace {

TEST(HtmlEscape, MarkupBecomesTextAndBadBytesBecomeReplacementCharacters) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"P-0000001", "P-0000001"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a&b \"q\" 'r'", "a&amp;b &quot;q&quot; &#39;r&#39;"},
        {"&amp;", "&amp;amp;"},                                                                     // escaped once more, shown as typed
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}, // UTF-8 kept
        {"cut \xC3", "cut \xEF\xBF\xBD"},                                                           // a character cut at the end
        {"\xE2\x82x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},                                                 // cut inside, each byte replaced
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                                   // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                                   // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                   // past U+10FFFF
        {std::string("nul\0bell\x07 del\x7F", 14), "nul\xEF\xBF\xBD"
                                                   "bell\xEF\xBF\xBD del\xEF\xBF\xBD"},
        {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
        {"P-1\xE2\x80\xAE"
         "5.0",
         "P-1\\u202E5.0"},                                                                // RIGHT-TO-LEFT OVERRIDE, visible
        {"\xE2\x81\xA7<b>\xE2\x81\xA9", "\\u2067&lt;b&gt;\\u2069"},                       // isolates around markup
        {"\xD8\x9C\xE2\x80\x8F\xE2\x80\xA8\xE2\x80\xA9", "\\u061C\\u200F\\u2028\\u2029"}, // a mark, separators
    };
    for (const Case& c : cases) EXPECT_EQ(html_escape(c.input), c.expected) << "input: " << c.input;
}

TEST(HtmlId, KeepsLettersAndDigitsAndNeverMakesTwoTextsOneId) {
    EXPECT_EQ(html_id("loan-", "P0000001"), "loan-P0000001");
    EXPECT_EQ(html_id("loan-", "P-1 <x>"), "loan-P_2d1_20_3cx_3e");
    const std::string texts[] = {"P-1", "P_2d1", "P 1", "P-1 ", "p-1", "\xC3\xA9", "_c3_a9", ""};
    std::set<std::string> ids;
    for (const std::string& text : texts) ids.insert(html_id("loan-", text));
    EXPECT_EQ(ids.size(), std::size(texts));
}

} // namespace
} // namespace trelm::output
