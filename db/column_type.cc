#include "db/column_type.h"

#include <charconv>
#include <cmath>

#include "db/db_error.h"
#include "db/iso_date.h"

namespace trelm::db {
namespace {

std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string out = "\"";
    out += text.substr(0, kShown);
    if (text.size() > kShown) out += "...";
    out += "\"";
    return out;
}

std::string choices_text(const ColumnDef& column) {
    std::string out;
    for (std::size_t i = 0; i < column.choices.size(); ++i) {
        if (i) out += i + 1 == column.choices.size() ? " or " : ", ";
        out += quoted(column.choices[i]);
    }
    return out;
}

void check_text(const ColumnDef& column, std::string_view text) {
    // A host text field ends at its first NUL: a text holding one could not be written back whole.
    if (text.find('\0') != std::string_view::npos) throw DbError(quoted(text.substr(0, text.find('\0'))) + "... holds a NUL character");
    if (!column.choices.empty()) {
        for (const auto& choice : column.choices)
            if (text == choice) return;
        throw DbError(quoted(text) + " is not one of " + choices_text(column));
    }
    if (column.max_chars && text.size() > column.max_chars)
        throw DbError(quoted(text) + " is " + std::to_string(text.size()) + " characters long; the field holds at most " +
                      std::to_string(column.max_chars));
}

void check_range(const ColumnDef& column, std::int64_t value, const std::string& shown) {
    if (value < column.min || value > column.max)
        throw DbError(shown + " is out of range: expected " + describe_type(column));
}

} // namespace

std::string describe_type(const ColumnDef& column) {
    switch (column.type) {
    case ColumnType::text:
        if (!column.choices.empty()) return "one of " + choices_text(column);
        return column.max_chars ? "a text of at most " + std::to_string(column.max_chars) + " characters" : "a text";
    case ColumnType::integer:
        return "a whole number from " + std::to_string(column.min) + " to " + std::to_string(column.max);
    case ColumnType::real: return "a number";
    case ColumnType::date: return "a date YYYY-MM-DD";
    }
    return "a value";
}

Value parse_cell(const ColumnDef& column, std::string_view cell) {
    switch (column.type) {
    case ColumnType::text:
        check_text(column, cell);
        return std::string(cell);
    case ColumnType::integer: {
        std::int64_t value = 0;
        std::string_view digits = cell.substr(!cell.empty() && cell[0] == '+' ? 1 : 0);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error == std::errc::result_out_of_range) throw DbError(quoted(cell) + " is out of range: expected " + describe_type(column));
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
            throw DbError(quoted(cell) + " is not a whole number");
        check_range(column, value, quoted(cell));
        return value;
    }
    case ColumnType::real: {
        double value = 0;
        std::string_view digits = cell.substr(!cell.empty() && cell[0] == '+' ? 1 : 0);
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
            throw DbError(quoted(cell) + " is not a number");
        return value;
    }
    case ColumnType::date:
        if (!parse_iso_date(cell)) throw DbError(quoted(cell) + " is not a date YYYY-MM-DD");
        return std::string(cell);
    }
    throw DbError("unknown column type");
}

void check_stored(const ColumnDef& column, const Value& value) {
    if (std::holds_alternative<std::monostate>(value)) throw DbError("is NULL; expected " + describe_type(column));
    switch (column.type) {
    case ColumnType::text:
        if (!std::holds_alternative<std::string>(value))
            throw DbError("holds the " + std::string(value_kind_name(value)) + " " + quote_value(value) + "; expected " + describe_type(column));
        check_text(column, std::get<std::string>(value));
        return;
    case ColumnType::integer:
        if (!std::holds_alternative<std::int64_t>(value))
            throw DbError("holds the " + std::string(value_kind_name(value)) + " " + quote_value(value) + "; expected " + describe_type(column));
        check_range(column, std::get<std::int64_t>(value), quote_value(value));
        return;
    case ColumnType::real:
        if (!std::holds_alternative<double>(value) && !std::holds_alternative<std::int64_t>(value))
            throw DbError("holds the " + std::string(value_kind_name(value)) + " " + quote_value(value) + "; expected " + describe_type(column));
        // A stored NaN or infinity (SQLite reads 9e999 as one, PostgreSQL keeps 'NaN') would
        // reach every calculation that uses it.
        if (const double* number = std::get_if<double>(&value); number && !std::isfinite(*number))
            throw DbError("holds " + quote_value(value) + "; expected a finite number");
        return;
    case ColumnType::date:
        if (!std::holds_alternative<std::string>(value) || !parse_iso_date(std::get<std::string>(value)))
            throw DbError("holds " + quote_value(value) + "; expected " + describe_type(column));
        return;
    }
}

std::string stored_text(const Value& value) { return std::get<std::string>(value); }

LONG stored_long(const Value& value) { return static_cast<LONG>(std::get<std::int64_t>(value)); }

std::int64_t stored_integer(const Value& value) { return std::get<std::int64_t>(value); }

double stored_real(const Value& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return static_cast<double>(*integer);
    return std::get<double>(value);
}

DATE stored_date(const Value& value) { return *parse_iso_date(std::get<std::string>(value)); }

std::string quote_value(const Value& value) {
    switch (value.index()) {
    case 0: return "NULL";
    case 1: return std::to_string(std::get<std::int64_t>(value));
    case 2: {
        char text[64];
        auto result = std::to_chars(text, text + sizeof text, std::get<double>(value));
        return std::string(text, result.ptr);
    }
    default: return quoted(std::get<std::string>(value));
    }
}

} // namespace trelm::db
