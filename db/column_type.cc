/*
 * Decides whether a value fits its column, by one set of rules for text and dates whether it comes
 * from a CSV cell or from the database. Imported cells go through parse_cell, which also converts
 * them, and stored values through check_stored, which converts nothing and also refuses a wrong
 * storage class. Both report a bad value by throwing base::Error with a message built from
 * describe_type and the quoting helpers. The stored_ accessors at the end check nothing again, so
 * they may be called only after check_stored has passed for a column of the matching type.
 */
#include "db/column_type.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/error.h"
#include "base/shown_text.h"
#include "db/stored_date.h"

namespace trelm::db {
namespace {

// The text quoted for a message, its first bytes only, escaped as terminals need
// (shown_text.h): a NUL shows as \0 and a byte that is not UTF-8 as \xNN, so that the message
// stays one readable line of UTF-8.
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    const std::size_t shown = TEXT_cut_length(text.data(), text.size(), kShown);
    // The dots go inside the closing quote and appear only when the text was cut.
    return "\"" + base::shown_text(text.substr(0, shown)) + (text.size() > shown ? "...\"" : "\"");
}

std::string choices_text(const ColumnDef& column) {
    std::string out;
    for (std::size_t i = 0; i < column.choices.size(); ++i) {
        // The last choice is joined by "or" and the earlier ones by commas: three choices read
        // "a", "b" or "c", and two read "a" or "b".
        if (i) out += i + 1 == column.choices.size() ? " or " : ", ";
        out += quoted(column.choices[i]);
    }
    return out;
}

// A host text field ends at its first NUL: a text holding one could not be written back whole;
// and a stored text is UTF-8.
void check_encoding(std::string_view text) {
    // NUL is valid UTF-8, so it needs this test of its own. Positions in both messages count from
    // 1: a NUL right after a single letter is at byte 2.
    if (text.find('\0') != std::string_view::npos)
        throw base::Error(base::ErrorKind::bad_input,
                          quoted(text) + " holds a NUL byte (at byte " + std::to_string(text.find('\0') + 1) + ")");
    if (const std::size_t bad = base::first_bad_utf8(text); bad != std::string_view::npos) {
        char byte[8];
        // Without the cast, a char that is signed would be widened with its sign, and 0xE9 would
        // print as 0xFFFFFFE9, cut short by the buffer.
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[bad]));
        throw base::Error(base::ErrorKind::bad_input,
                          quoted(text) + " is not UTF-8 text (byte " + std::to_string(bad + 1) + " is " + byte + ")");
    }
}

void check_text(const ColumnDef& column, std::string_view text) {
    // Plain ASCII skips the slower scans; a text that fails the quick test is not yet wrong, since
    // accented letters in good UTF-8 fail it too, and check_encoding decides.
    if (!ascii_without_nul(text)) check_encoding(text);
    // A list of choices replaces the length limit: the text must equal one of them byte for byte,
    // case included, and max_chars is not looked at. An empty text passes only if it is listed.
    if (!column.choices.empty()) {
        for (const auto& choice : column.choices)
            if (text == choice) return;
        throw base::Error(base::ErrorKind::bad_input, quoted(text) + " is not one of " + choices_text(column));
    }
    // The limit counts bytes, not letters: with a limit of 10, nine ASCII letters and one two-byte
    // letter make 11 and are refused. Exactly 10 bytes pass, and a limit of 0 means none.
    if (column.max_chars && text.size() > column.max_chars)
        throw base::Error(base::ErrorKind::bad_input, quoted(text) + " is " + std::to_string(text.size()) +
                                                          " bytes long; the field holds at most " + std::to_string(column.max_chars) +
                                                          " bytes");
}

// The text of a number without its one optional leading plus sign; a sign after it ("+-5") is
// left in place, so that the parse refuses it.
std::string_view unsigned_part(std::string_view cell) {
    // std::from_chars takes a minus sign but no plus, so "+5" must become "5" first. A lone "+" is
    // kept, and the parse then refuses it.
    const bool plus = cell.size() > 1 && cell[0] == '+' && cell[1] != '-' && cell[1] != '+';
    return cell.substr(plus ? 1 : 0);
}

// shown: how a message shows the value, made only when it is out of range.
template <class Shown> void check_range(const ColumnDef& column, std::int64_t value, Shown&& shown) {
    // Both bounds are allowed values. For a column from 0 to 9999, 9999 passes and 10000 is
    // refused with that range in the message.
    if (value < column.min || value > column.max)
        throw base::Error(base::ErrorKind::bad_input, shown() + " is out of range: expected " + describe_type(column));
}

} // namespace

// Choices come before the length limit, in the same order as check_text applies them, so the
// message names the rule that refused the value.
std::string describe_type(const ColumnDef& column) {
    switch (column.type) {
    case ColumnType::text:
        if (!column.choices.empty()) return "one of " + choices_text(column);
        return column.max_chars ? "a text of at most " + std::to_string(column.max_chars) + " bytes" : "a text";
    case ColumnType::integer: return "a whole number from " + std::to_string(column.min) + " to " + std::to_string(column.max);
    case ColumnType::real: return "a number";
    case ColumnType::date: return "a date YYYY-MM-DD";
    }
    return "a value";
}

Value parse_cell(const ColumnDef& column, std::string_view cell) {
    switch (column.type) {
    case ColumnType::text: check_text(column, cell); return std::string(cell);
    case ColumnType::integer: {
        std::int64_t value = 0;
        std::string_view digits = unsigned_part(cell);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // This catches numbers too large for 64 bits, before the general test below would call
        // them "not a whole number". Numbers that fit in 64 bits but not in the column are left to
        // check_range.
        if (error == std::errc::result_out_of_range)
            throw base::Error(base::ErrorKind::bad_input, quoted(cell) + " is out of range: expected " + describe_type(column));
        // The parse stops without an error at the first character it cannot use, so "12x" gives
        // 12; comparing end with the end of the cell is what refuses it. Spaces around the digits
        // are refused as well.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            throw base::Error(base::ErrorKind::bad_input, quoted(cell) + " is not a whole number");
        check_range(column, value, [cell] { return quoted(cell); });
        return value;
    }
    case ColumnType::real: {
        double value = 0;
        std::string_view digits = unsigned_part(cell);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
        // from_chars also reads "inf" and "nan" as numbers, hence the finite test. A value too
        // large for a double, such as 1e999, comes back as an error and gets the same message.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
            throw base::Error(base::ErrorKind::bad_input, quoted(cell) + " is not a number");
        return value;
    }
    case ColumnType::date:
        // The parsed date serves only as a test; the value kept is the cell's own text.
        if (!parse_stored_date(cell)) throw base::Error(base::ErrorKind::bad_input, quoted(cell) + " is not a date YYYY-MM-DD");
        return std::string(cell);
    }
    throw base::Error(base::ErrorKind::internal, "unknown column type");
}

void check_stored(const ColumnDef& column, const ValueView& value) {
    // NULL is refused for every column type, whether or not the column is marked required.
    if (std::holds_alternative<std::monostate>(value))
        throw base::Error(base::ErrorKind::bad_input, "is NULL; expected " + describe_type(column));
    switch (column.type) {
    case ColumnType::text:
        if (!std::holds_alternative<std::string_view>(value))
            throw base::Error(base::ErrorKind::bad_input, "holds the " + std::string(value_kind_name(value)) + " " + quote_value(value) +
                                                              "; expected " + describe_type(column));
        check_text(column, std::get<std::string_view>(value));
        return;
    case ColumnType::integer:
        // No conversion is tried: a stored 1.0 or '1' is refused even though it looks whole,
        // because stored_integer later reads the integer alternative directly.
        if (!std::holds_alternative<std::int64_t>(value))
            throw base::Error(base::ErrorKind::bad_input, "holds the " + std::string(value_kind_name(value)) + " " + quote_value(value) +
                                                              "; expected " + describe_type(column));
        check_range(column, std::get<std::int64_t>(value), [&value] { return quote_value(value); });
        return;
    case ColumnType::real:
        // An integer is accepted for a real column, as 3 may be stored for 3.0; stored_real does
        // the conversion when the value is read.
        if (!std::holds_alternative<double>(value) && !std::holds_alternative<std::int64_t>(value))
            throw base::Error(base::ErrorKind::bad_input, "holds the " + std::string(value_kind_name(value)) + " " + quote_value(value) +
                                                              "; expected " + describe_type(column));
        // A stored NaN or infinity (SQLite reads 9e999 as one, PostgreSQL keeps 'NaN') would
        // reach every calculation that uses it.
        if (const double* number = std::get_if<double>(&value); number && !std::isfinite(*number))
            throw base::Error(base::ErrorKind::bad_input, "holds " + quote_value(value) + "; expected a finite number");
        return;
    case ColumnType::date:
        // The type is tested first because std::get throws std::bad_variant_access on a value that
        // is not a text.
        if (!std::holds_alternative<std::string_view>(value) || !parse_stored_date(std::get<std::string_view>(value)))
            throw base::Error(base::ErrorKind::bad_input, "holds " + quote_value(value) + "; expected " + describe_type(column));
        return;
    }
}

// The parse result is dereferenced untested, which is valid only for a text that check_stored has
// passed as a date.
DATE stored_date(const ValueView& value) { return *parse_stored_date(std::get<std::string_view>(value)); }

std::string stored_text(const Value& value) { return std::get<std::string>(value); }
// The view overload narrows 64 bits to a LONG, which keeps the value only while the column's min
// and max lie within a LONG, as they do by default.
LONG stored_long(const Value& value) { return stored_long(view_of(value)); }
std::int64_t stored_integer(const Value& value) { return stored_integer(view_of(value)); }
double stored_real(const Value& value) { return stored_real(view_of(value)); }
DATE stored_date(const Value& value) { return stored_date(view_of(value)); }

std::string quote_value(const ValueView& value) {
    // The cases follow the order of the variant's alternatives: null, integer, real, text. A
    // change to that order must be made here too.
    switch (value.index()) {
    case 0: return "NULL";
    case 1: return std::to_string(std::get<std::int64_t>(value));
    case 2: {
        char text[64];
        // With no precision given, to_chars writes the shortest text that reads back as the same
        // double, so 3.5 shows as 3.5 and not 3.500000. It adds no terminating NUL, so the length
        // comes from result.ptr.
        auto result = std::to_chars(text, text + sizeof text, std::get<double>(value));
        return std::string(text, result.ptr);
    }
    default: return quoted(std::get<std::string_view>(value));
    }
}

} // namespace trelm::db
