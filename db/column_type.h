// The typed columns of the payroll database, and the checks that every value passes on its
// way in (a CSV cell being imported) and on its way out (a stored value being read for a run).
//
// The back end may hold a value of another type than the column's (SQLite keeps what it is
// given), so values read for a run are checked here too; a wrong one stops the run before it
// reaches a host record.
//
// Pure functions: callable from any thread.
#ifndef TRELM_DB_COLUMN_TYPE_H
#define TRELM_DB_COLUMN_TYPE_H

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "db/value.h"
#include "host/types.h"

namespace trelm::db {

enum class ColumnType {
    text,    // any text, up to max_chars characters when that is not 0
    integer, // a whole number from min to max
    real,    // a finite number (stored as a double)
    date,    // an ISO date, YYYY-MM-DD (stored_date.h)
};

struct ColumnDef {
    std::string name;
    ColumnType type = ColumnType::text;
    std::size_t max_chars = 0;                           // text: longest text the host field holds; 0: no limit
    std::int64_t min = std::numeric_limits<LONG>::min(); // integer: smallest value (a host LONG by default)
    std::int64_t max = std::numeric_limits<LONG>::max(); // integer: largest value
    std::vector<std::string> choices;                    // text: the only values allowed, when not empty
    bool required = false;                               // an import must give it (a key column)
};

// What kind of value the column takes, for messages: "a whole number from 0 to 9999".
std::string describe_type(const ColumnDef& column);

// The value of a CSV cell for the column. Throws base::Error whose message says what is wrong with
// the cell (the caller adds where it is).
Value parse_cell(const ColumnDef& column, std::string_view cell);

// Checks a value read from the database against the column. Throws base::Error whose message says
// what is wrong with it (the caller adds where it is).
void check_stored(const ColumnDef& column, const ValueView& value);
inline void check_stored(const ColumnDef& column, const Value& value) { check_stored(column, view_of(value)); }

// Whether every byte of text is ASCII other than NUL: such a text is UTF-8 and holds no NUL,
// which one pass tells for the short texts most stored values are. Eight bytes are looked at
// at once: taking 1 from each byte of a word sets the high bit of a byte that was 0 (or of one
// that a 0 before it borrowed from), and a byte of 0x80 or above has it set already.
inline bool ascii_without_nul(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101U, kHighBits = 0x8080808080808080U;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + at, sizeof word);
        if (((word - kOnes) | word) & kHighBits) return false;
    }
    for (; at < text.size(); ++at)
        if (static_cast<unsigned char>(text[at]) - 1U >= 0x7FU) return false;
    return true;
}

// The checked value as what the host holds; REQUIRES: check_stored passed for a column of the
// matching type.
std::string stored_text(const Value& value);
LONG stored_long(const Value& value);
std::int64_t stored_integer(const Value& value);
double stored_real(const Value& value);
DATE stored_date(const Value& value);
inline std::string_view stored_text(const ValueView& value) { return std::get<std::string_view>(value); }
inline LONG stored_long(const ValueView& value) { return static_cast<LONG>(std::get<std::int64_t>(value)); }
inline std::int64_t stored_integer(const ValueView& value) { return std::get<std::int64_t>(value); }
inline double stored_real(const ValueView& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
    return std::get<double>(value);
}
DATE stored_date(const ValueView& value);

// The value as a short quoted text for messages: "12x", 3.5, NULL.
std::string quote_value(const ValueView& value);
inline std::string quote_value(const Value& value) { return quote_value(view_of(value)); }
inline std::string quote_value(std::string_view text) { return quote_value(ValueView(text)); }
inline std::string quote_value(const std::string& text) { return quote_value(ValueView(std::string_view(text))); }

} // namespace trelm::db

#endif // TRELM_DB_COLUMN_TYPE_H
