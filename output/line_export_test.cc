// CSV fields for accounting: texts a spreadsheet would run as a formula made inert, and quoted
// where they hold a separator.
#include "output/line_export.h"

#include <gtest/gtest.h>

namespace trelm::output {
namespace {

TEST(CsvField, GuardsEveryTextASpreadsheetReadsAsAFormula) {
    struct Case {
        std::string text;
        std::string field;
    };
    const Case cases[] = {
        {"P-0000001", "P-0000001"},
        {"=1+1", "'=1+1"},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {" =1+1", "' =1+1"}, // blanks before the formula
        {"  =2", "'  =2"},
        {"\t=1", "'\t=1"},
        {"\tE-5", "'\tE-5"},       // a leading tab, whatever follows
        {"\r\n=1", "\"'\r\n=1\""}, // line breaks before it: guarded, then quoted
        {"\xEF\xBC\x9D"
         "1",
         "'\xEF\xBC\x9D"
         "1"}, // FULLWIDTH EQUALS SIGN
        {"\xEF\xBC\x8B"
         "1",
         "'\xEF\xBC\x8B"
         "1"}, // FULLWIDTH PLUS SIGN
        {"\xEF\xBC\x8D"
         "1",
         "'\xEF\xBC\x8D"
         "1"}, // FULLWIDTH HYPHEN-MINUS
        {"\xEF\xBC\xA0"
         "A1",
         "'\xEF\xBC\xA0"
         "A1"},                        // FULLWIDTH COMMERCIAL AT
        {"\xC2\xA0=1", "'\xC2\xA0=1"}, // NO-BREAK SPACE
        {"\xE3\x80\x80\xEF\xBC\x9D"
         "1",
         "'\xE3\x80\x80\xEF\xBC\x9D"
         "1"},                                 // IDEOGRAPHIC SPACE, then a full-width =
        {"\xE2\x80\x8B=1", "'\xE2\x80\x8B=1"}, // ZERO WIDTH SPACE
        {"\xEF\xBB\xBF=1", "'\xEF\xBB\xBF=1"}, // BYTE ORDER MARK
        {"   ", "   "},                        // blanks alone
        {" a=1", " a=1"},                      // a formula sign later on is text
        {"\xEF\xBC\xA1", "\xEF\xBC\xA1"},      // FULLWIDTH LATIN CAPITAL LETTER A
        {"\xC3\xA9=", "\xC3\xA9="},
        {"\xE2\x80=1", "\xE2\x80=1"}, // a cut character is no blank
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
}

} // namespace
} // namespace trelm::output
