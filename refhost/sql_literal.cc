#include "refhost/sql_literal.h"

namespace trelm::refhost {
namespace {

// Walks the characters of value's literal in form, handing each to put, in order.
template <class Put> void each_literal_char(std::string_view value, LiteralForm form, Put&& put) {
    if (form == LiteralForm::escape_string) {
        put('E');
    }
    put('\'');
    for (const char c : value) {
        if (c == '\'' || (c == '\\' && form == LiteralForm::escape_string)) {
            put(c); // a quote, or in the escape form a backslash, is written twice
        }
        put(c);
    }
    put('\'');
}

} // namespace

std::size_t sql_literal_size(std::string_view value, LiteralForm form) {
    std::size_t n = 0;
    each_literal_char(value, form, [&](char) { ++n; });
    return n;
}

std::size_t write_sql_literal(std::string_view value, LiteralForm form, char* out, std::size_t out_size) {
    std::size_t n = 0;
    const std::size_t room = out_size == 0 ? 0 : out_size - 1;
    each_literal_char(value, form, [&](char c) {
        if (n < room) {
            out[n] = c;
        }
        ++n;
    });
    if (out_size != 0) {
        out[n < room ? n : room] = '\0';
    }
    return n;
}

std::string sql_literal(std::string_view value, LiteralForm form) {
    std::string literal;
    literal.reserve(sql_literal_size(value, form));
    each_literal_char(value, form, [&](char c) { literal.push_back(c); });
    return literal;
}

} // namespace trelm::refhost
