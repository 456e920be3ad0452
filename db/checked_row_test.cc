// The checked reader: the values it passes inline are exactly those the whole check passes,
// and a value it refuses is named with its table and column.
#include "db/checked_row.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "base/error.h"
#include "db/column_type.h"
#include "db/sqlite_connection.h"

namespace trelm::db {
namespace {

// Lengths 0 to 20 take the scan through no, one and two eight-byte words, with tails of 0 to 7
// bytes after them, so a bad byte is tried in every lane of a word and in the byte-by-byte tail.
// The fills 0x01 and 0x7F are the two ends of the accepted range.
TEST(AsciiWithoutNul, RefusesANulOrAByteAbove0x7FAtEveryPlaceOfEveryLength) {
    for (std::size_t length = 0; length <= 20; ++length) {
        for (char fill : {'\x01', 'a', '\x7F'}) {
            const std::string plain(length, fill);
            EXPECT_TRUE(ascii_without_nul(plain)) << length << " bytes of " << int(fill);
            for (std::size_t at = 0; at < length; ++at)
                for (char bad : {'\0', '\x80', '\xC3', '\xFF'}) {
                    // 0x80 is the telling value here: less 1 it is 0x7F, whose high bit is clear,
                    // so only the word itself, or-ed in, still shows it. A NUL is the opposite
                    // case, seen only after the subtraction.
                    std::string text = plain;
                    text[at] = bad;
                    EXPECT_FALSE(ascii_without_nul(text)) << length << " bytes of " << int(fill) << ", " << int(bad) << " at " << at;
                }
        }
    }
}

// Whether the whole check passes the value.
bool check_passes(const ColumnDef& column, const ValueView& value) {
    // Only base::Error counts as a refusal; an exception of another type leaves the helper and
    // fails the test.
    try {
        check_stored(column, value);
        return true;
    } catch (const base::Error&) {
        return false;
    }
}

TEST(CheckedRow, ReadsARowWholeWithEveryValueCheckedAsTheWholeCheckDoes) {
    struct Case {
        const char* table;
        const char* column;
        const char* value; // an SQL expression
        bool passes;
    };
    const std::string longest(68, 'L');
    const std::string too_long(69, 'L');
    // The cases keep c_str() pointers into these strings, so both must outlive the table.
    const std::string longest_sql = "'" + longest + "'", too_long_sql = "'" + too_long + "'";
    // The cases sit in pairs around each limit: 68 bytes pass and 69 do not, LINE_NO takes 1 but
    // not 0. The storage class counts too: 1.0 and '1' are refused for a whole number, while 3
    // passes for a real.
    const Case cases[] = {
        {"TAB_N", "N_PRESTAMO", "'P-0000001'", true},
        {"TAB_N", "N_PRESTAMO", "''", true},
        {"TAB_N", "N_PRESTAMO", "'Jos' || char(233)", true}, // UTF-8 beyond ASCII
        {"TAB_N", "N_PRESTAMO", longest_sql.c_str(), true},
        {"TAB_N", "N_PRESTAMO", too_long_sql.c_str(), false},
        {"TAB_N", "N_PRESTAMO", "'P' || char(0) || 'X23456789'", false},
        {"TAB_N", "N_PRESTAMO", "'P-0000001' || char(0)", false},
        {"TAB_N", "N_PRESTAMO", "CAST(x'4a6f73e9' AS TEXT)", false},
        {"TAB_N", "N_PRESTAMO", "7", false},
        {"TAB_N", "N_PRESTAMO", "NULL", false},
        {"TAB_N", "LINE_NO", "1", true},
        {"TAB_N", "LINE_NO", "0", false},
        {"TAB_N", "LINE_NO", "'1'", false},
        {"TAB_N", "LINE_NO", "1.0", false},
        {"TAB_N", "Valor", "1.5", true},
        {"TAB_N", "Valor", "3", true}, // a real stored as an integer
        {"TAB_N", "Valor", "9e999", false},
        {"TAB_N", "Valor", "-9e999", false},
        {"TAB_N", "Valor", "'1.5'", false},
        {"RUN_NO_LINES", "REASON", "'no_rate'", true},
        {"RUN_NO_LINES", "REASON", "'no_rates'", false},
        {"PCPR", "F_INICIAL", "'2024-06-01'", true},
        {"PCPR", "F_INICIAL", "'2024-13-01'", false},
    };
    auto db = open_sqlite(":memory:", OpenMode::create);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column + " = " + c.value);
        const ResultColumns columns(table_def(c.table), {c.column, c.column});
        // The value twice: read whole, and one at a time.
        auto statement = db->prepare(std::string("SELECT ") + c.value + ", " + c.value);
        ASSERT_TRUE(statement->step());
        const CheckedRow row(*statement, columns);
        // The expected verdict is first held against check_stored, so the reader below is measured
        // by the whole check and not by the table alone.
        EXPECT_EQ(check_passes(columns.at(0), statement->column_view(0)), c.passes);
        std::array<ValueView, 2> values;
        if (c.passes) {
            EXPECT_NO_THROW(row.views(values));
            // Variants are equal only when they hold the same alternative, so a 3 read for Valor
            // must come back as the integer it was stored as, not as 3.0.
            EXPECT_EQ(values[0], statement->column_view(0));
            EXPECT_EQ(row.view(1), statement->column_view(1));
            continue;
        }
        // Each way of reading must refuse by itself: views() in the first round, view(1) in the
        // second.
        for (int read = 0; read < 2; ++read) {
            try {
                if (read == 0)
                    row.views(values);
                else
                    (void)row.view(1);
                // ADD_FAILURE records the failure without throwing, so the catch below does not
                // swallow it.
                ADD_FAILURE() << "passed";
            } catch (const base::Error& error) {
                EXPECT_EQ(error.kind(), base::ErrorKind::bad_input);
                EXPECT_NE(std::string(error.what()).find(std::string("table ") + c.table + ", row ?, column " + c.column + ": "),
                          std::string::npos)
                    << error.what();
            }
        }
    }
}

} // namespace
} // namespace trelm::db
