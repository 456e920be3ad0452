// A value as the back end stores and delivers it: nothing (SQL NULL), a 64-bit integer, a
// double or a text. Statements bind and return these; the typed checks (column_type.h) turn
// them into what the host records hold.
//
// Threads: plain value types.
#ifndef TRELM_DB_VALUE_H
#define TRELM_DB_VALUE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace trelm::db {

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

// A value as the back end holds it for the current row, without a copy of its text: the same
// storage classes in the same order as Value. The text is the back end's and stays valid only
// until the statement moves to another row or is reset.
using ValueView = std::variant<std::monostate, std::int64_t, double, std::string_view>;

// The view of a value (its text is value's own).
inline ValueView view_of(const Value& value) {
    switch (value.index()) {
    case 1: return std::get<std::int64_t>(value);
    case 2: return std::get<double>(value);
    case 3: return std::string_view(std::get<std::string>(value));
    default: return std::monostate{};
    }
}

// The value that a view shows, its text copied.
inline Value value_of(const ValueView& view) {
    switch (view.index()) {
    case 1: return std::get<std::int64_t>(view);
    case 2: return std::get<double>(view);
    case 3: return std::string(std::get<std::string_view>(view));
    default: return std::monostate{};
    }
}

// "null", "integer", "real" or "text": the storage class of the value, for messages.
template <typename V> const char* value_kind_name(const V& value) {
    switch (value.index()) {
    case 0: return "null";
    case 1: return "integer";
    case 2: return "real";
    case 3: return "text";
    }
    return "unknown";
}

} // namespace trelm::db

#endif // TRELM_DB_VALUE_H
