// Tests of the ISO date text of the SQL back ends: parsing into DATE and formatting from it.
#include <gtest/gtest.h>

#include "refhost/iso_date.h"

namespace trelm::refhost {
namespace {

// Rows marked invalid carry zeros that are never compared, since the date is checked only when
// valid is true.
TEST(IsoDate, ParsesThreeDigitRunsWithinTheDateBytes) {
    const struct {
        const char* text;
        bool valid;
        unsigned year, month, day;
    } cases[] = {
        {"2021-05-01", true, 2021, 5, 1},
        {"2021-5-1", true, 2021, 5, 1},
        {"000000000000000000002021-05-01", true, 2021, 5, 1}, // any number of digits
        {"65535-255-255", true, 65535, 255, 255},
        {"0-0-0", true, 0, 0, 0},
        {"2021-02-31", true, 2021, 2, 31}, // no calendar check
        {"65536-01-01", false, 0, 0, 0},
        {"2021-256-01", false, 0, 0, 0},
        {"2021-01-256", false, 0, 0, 0},
        {"2021-01", false, 0, 0, 0},
        {"2021-01-01-", false, 0, 0, 0},
        {"2021--01", false, 0, 0, 0},
        {"-2021-01-01", false, 0, 0, 0},
        {"+2021-01-01", false, 0, 0, 0},
        {"2021-01-01T00:00", false, 0, 0, 0},
        {"2021 -01-01", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"002021-010-001", true, 2021, 10, 1},
        {"2021-10", false, 0, 0, 0},
        {"2021/10/01", false, 0, 0, 0},
        {" 2021-10-01", false, 0, 0, 0},
        {"2021-10-01 ", false, 0, 0, 0},
        {"99999999999999999999999-1-1", false, 0, 0, 0},
    };
    // The limit is tested after each digit, so "2021-256-01" fails when 25 * 10 + 6 passes 255,
    // and the long run of nines fails at its fifth digit, 99999 being over 65535.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<DATE> date = parse_host_date(c.text);
        // A mismatch ends the whole test here, which keeps the dereference below from touching an
        // empty optional.
        ASSERT_EQ(date.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(DATE_compare(*date, DATE_make(c.year, c.month, c.day)), 0);
        }
    }
    // The explicit length 11 takes in the NUL after the ten characters of the date. Without it the
    // view would stop at the NUL and the text would parse.
    EXPECT_FALSE(parse_host_date(std::string_view("2021-01-01\0", 11))) << "a NUL after the date";
}

// Year 7 yields one digit and gets three zeros in front; 65535-255-255 takes 13 characters, within
// the 16 of kIsoDateRoom.
TEST(IsoDate, FormatsZeroFilledAndReadsBack) {
    const struct {
        unsigned year, month, day;
        const char* text;
    } cases[] = {
        {2021, 5, 1, "2021-05-01"}, {7, 0, 0, "0007-00-00"}, {65535, 255, 255, "65535-255-255"}, {2021, 12, 31, "2021-12-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DATE date = DATE_make(c.year, c.month, c.day);
        EXPECT_EQ(format_iso_date(date), c.text);
        // Reading the text back shows that the formatter's widest output still lies within the
        // parser's limits.
        const std::optional<DATE> back = parse_host_date(format_iso_date(date));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(DATE_compare(*back, date), 0);
    }
}

} // namespace
} // namespace trelm::refhost
