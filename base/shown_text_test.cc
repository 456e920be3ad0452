// Texts on their way to a terminal: control characters and stray bytes escaped, the rest as is.
#include "base/shown_text.h"

#include <gtest/gtest.h>

namespace trelm::base {
namespace {

TEST(ShownText, EscapesControlCharactersAndStrayBytesOnly) {
    struct Case {
        std::string text;
        const char* shown;
    };
    const Case cases[] = {
        {"P-0000001", "P-0000001"},
        {"A\xc3\x91O \xe2\x82\xac \xf0\x9f\x98\x80", "A\xc3\x91O \xe2\x82\xac \xf0\x9f\x98\x80"}, // UTF-8 letters, symbols, emoji
        {"P-\x1b[31mRED\x1b[0m", "P-\\x1B[31mRED\\x1B[0m"},                                    // ESC sequences
        {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},                                              // window title, BEL
        {"one\ntwo\r\tthree", "one\\ntwo\\r\\tthree"},
        {std::string("a\0b", 3), "a\\0b"},
        {"\x7f", "\\x7F"},
        {"\xc2\x9b" "31m", "\\u009B31m"},                // the C1 control CSI
        {"\xc2\x85 \xc2\xa0", "\\u0085 \xc2\xa0"},       // NEL escaped, NO-BREAK SPACE kept
        {"Jos\xe9", "Jos\\xE9"},                          // Latin-1, not UTF-8
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},              // a surrogate
        {"back\\slash", "back\\slash"},
        {"P-1\xe2\x80\xae" "5.0", "P-1\\u202E5.0"},                   // RIGHT-TO-LEFT OVERRIDE
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202A\\u202B\\u202C\\u202D"}, // embeddings, pop
        {"\xe2\x81\xa6x\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066x\\u2067\\u2068\\u2069"}, // isolates
        {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200E\\u200F\\u061C"},  // marks
        {"one\xe2\x80\xa8two\xe2\x80\xa9", "one\\u2028two\\u2029"},     // line and paragraph separators
        {"\xe2\x80\x94 \xe2\x80\xaf \xe2\x81\xaa \xd8\x9b", "\xe2\x80\x94 \xe2\x80\xaf \xe2\x81\xaa \xd8\x9b"}, // their neighbours kept
        {"cut \xe2\x80", "cut \\xE2\\x80"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_text(c.text), c.shown) << c.text;
    EXPECT_EQ(shown_lines("line \x1b one\nline two\n"), "line \\x1B one\nline two\n");
}

} // namespace
} // namespace trelm::base
