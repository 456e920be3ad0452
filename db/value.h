// A value as the back end stores and delivers it: nothing (SQL NULL), a 64-bit integer, a
// double or a text. Statements bind and return these; the typed checks (column_type.h) turn
// them into what the host records hold.
//
// Threads: plain value types.
#ifndef TRELM_DB_VALUE_H
#define TRELM_DB_VALUE_H

#include <cstdint>
#include <string>
#include <variant>

namespace trelm::db {

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

// "null", "integer", "real" or "text": the storage class of the value, for messages.
inline const char* value_kind_name(const Value& value) {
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
