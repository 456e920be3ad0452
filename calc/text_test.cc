#include "calc/text.h"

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

} // namespace
} // namespace trelm::calc
