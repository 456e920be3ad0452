#include "calc/text.h"

#include <cstring>

#include <gtest/gtest.h>

namespace trelm::calc {
namespace {

TEST(Text, CodesMatchAfterTrailingBlanksAndCase) {
    struct Case {
        std::string_view code;
        const char* word;
        bool matches;
    };
    const Case cases[] = {
        {"Moneda", "Moneda", true}, {"MONEDA", "Moneda", true}, {"moneda   ", "Moneda", true},
        {" Moneda", "Moneda", false}, {"Monedas", "Moneda", false}, {"", "P", false}, {" ", "P", false},
        {"p", "P", true}, {"P ", "P", true}, {"f", "F", true}, {"s", "S", true}, {"X", "S", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(code_is(c.code, c.word), c.matches) << "code \"" << c.code << "\" against " << c.word;
    }
    EXPECT_FALSE(code_is(' ', "P"));
}

TEST(Text, FieldsAreReadWithinTheirCapacity) {
    const char terminated[6] = {'a', 'b', '\0', 'x', 'y', 'z'};
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(field_text(terminated), "ab");
    EXPECT_EQ(field_text(unterminated), "abc");
}

TEST(Text, AssignmentCutsToCapacityLessOne) {
    char field[5];
    assign_field(field, "ABCDEF");
    EXPECT_EQ(field_text(field), "ABCD");
    EXPECT_EQ(field[4], '\0');
    assign_field(field, " K");
    EXPECT_EQ(field_text(field), " K");
    char buffer[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    copy_terminated(buffer, "ABCDEFGH");
    EXPECT_STREQ(buffer, "ABCDE");
    copy_terminated(buffer, "AB");
    EXPECT_STREQ(buffer, "AB");
    EXPECT_EQ(buffer[4], 'E'); // the rest of a large buffer is not rewritten
    EXPECT_EQ(trim_trailing("K01   "), "K01");
    EXPECT_EQ(trim_trailing("   "), "");
}

TEST(Text, ACutKeepsWholeUtf8Characters) {
    // "AÑO1": A, Ñ (C3 91), O, 1; "€" is E2 82 AC, "𝄞" is F0 9D 84 9E.
    struct Case {
        std::string_view text;
        std::size_t max_bytes;
        std::string_view kept;
    };
    const Case cases[] = {
        {"A\xc3\x91O1", 4, "A\xc3\x91O"}, {"A\xc3\x91O1", 3, "A\xc3\x91"}, {"A\xc3\x91O1", 2, "A"},
        {"A\xc3\x91O1", 1, "A"},         {"A\xc3\x91O1", 0, ""},           {"A\xc3\x91O1", 9, "A\xc3\x91O1"},
        {"KKK\xc3\xa9", 4, "KKK"},       {"\xe2\x82\xac\xe2\x82\xac", 5, "\xe2\x82\xac"}, {"\xe2\x82\xac", 2, ""},
        {"a\xf0\x9d\x84\x9e", 4, "a"},   {"a\xf0\x9d\x84\x9e", 5, "a\xf0\x9d\x84\x9e"},
        // Not UTF-8 where the cut falls: cut as bytes.
        {"ab\xe9\xe9", 3, "ab\xe9"}, {"a\x80\x80\x80\x80\x80", 3, "a\x80\x80"}, {"\xc3\x91\x91\x91", 3, "\xc3\x91\x91"},
    };
    for (const Case& c : cases) {
        char field[16];
        std::memset(field, 'x', sizeof field);
        assign_field(field, c.max_bytes + 1, c.text);
        EXPECT_EQ(field_text(field, c.max_bytes + 1), c.kept) << "\"" << c.text << "\" in " << c.max_bytes << " bytes";
    }
    char buffer[5];
    copy_terminated(buffer, "AB\xc3\x91");
    EXPECT_STREQ(buffer, "AB\xc3\x91");
    copy_terminated(buffer, "ABC\xc3\x91");
    EXPECT_STREQ(buffer, "ABC");
}

} // namespace
} // namespace trelm::calc
