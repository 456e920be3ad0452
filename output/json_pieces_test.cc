// The JSON pieces written without a document are the very text that json_text writes on one
// line for the same values: the exports' JSON must not change by a byte.
#include "output/json_pieces.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/number_text.h"
#include "call/json_text.h"

namespace trelm::output {
namespace {

using nlohmann::ordered_json;

std::string dumped(const ordered_json& value) { return call::json_text(value, call::JsonLayout::one_line); }

TEST(JsonPieces, TextsAreWrittenAsJsonTextWritesThem) {
    const std::string texts[] = {
        "",
        "P-0000001",
        "2024-06",
        "say \"hi\"",
        "back\\slash",
        "a/b",
        "tab\tand\nbreak\r",
        std::string("nul\0byte", 8),
        "\x01\x1F\x7F",
        "\xC3\xA9t\xC3\xA9",  // UTF-8 kept as it is
        "\xE2\x80\xA8",       // LINE SEPARATOR
        "\xF0\x9F\x98\x80",   // past the basic plane
        "cut \xE2\x80",       // a character cut short
        "\xFF\xFE bad bytes", // bytes that start no character
        "\xC0\xAF overlong",
        "=1+1",
        std::string(61, 'x'), // the longest text that fits the quick path's buffer with its quotes
        std::string(62, 'y'),
        std::string(300, 'z'),
    };
    for (const std::string& text : texts) {
        std::string out;
        append_json_text(out, text);
        EXPECT_EQ(out, dumped(ordered_json(text))) << text;
    }
}

TEST(JsonPieces, NumbersAreWrittenAsJsonTextWritesBaseJsonNumber) {
    const double values[] = {
        0.0,
        -0.0,
        1.0,
        -12.5,
        0.1,
        100000.0,
        706666.6666666666,
        1e15,
        1e16,
        123456789012345678.0,
        1e-4,
        1e-5,
        0.000123,
        5e-324,
        2.2250738585072014e-308,
        std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(),
        1e300,
        // wholes and cents, written by the quick path, and values beside its edges
        0.01,
        -0.05,
        2.675,
        999999999999.99,
        -999999999999.99,
        999999999999.995,
        1e12,
        1e11,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::nan(""),
    };
    for (double value : values) {
        std::string out;
        append_json_number(out, value);
        EXPECT_EQ(out, dumped(base::json_number<ordered_json>(value))) << base::plain_decimal(value);
    }
}

TEST(JsonPieces, IntegersAreWrittenAsJsonTextWritesThem) {
    for (std::int64_t value : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{42}, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()}) {
        std::string out;
        append_json_integer(out, value);
        EXPECT_EQ(out, dumped(ordered_json(value))) << value;
    }
}

} // namespace
} // namespace trelm::output
