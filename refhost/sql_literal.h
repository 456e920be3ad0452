// SQL text literals: a text written so that a statement compares with, inserts or returns
// exactly that text, whatever it holds. The function library's FNSQLFMT is built on this.
//
// Any thread may call these; they keep no state.
#ifndef TRELM_REFHOST_SQL_LITERAL_H
#define TRELM_REFHOST_SQL_LITERAL_H

#include <cstddef>
#include <string>
#include <string_view>

#ifndef BRANTEL_CONTROL_API
#define BRANTEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace trelm::refhost {

// The two ways of writing a text literal.
enum class LiteralForm {
    // 'text' with every ' doubled and nothing else changed: the SQL standard form, read the
    // same by SQLite and by PostgreSQL with standard_conforming_strings on.
    standard,
    // E'text' with every ' doubled and every \ doubled: PostgreSQL's escape-string form, read
    // the same whatever standard_conforming_strings says.
    escape_string,
};

// The length of value's literal in form.
BRANTEL_CONTROL_API std::size_t sql_literal_size(std::string_view value, LiteralForm form);

// Writes value's literal in form into out, snprintf-style: at most out_size - 1 characters
// and a terminator (nothing when out_size is 0). Answers the length of the whole literal.
BRANTEL_CONTROL_API std::size_t write_sql_literal(std::string_view value, LiteralForm form, char* out, std::size_t out_size);

// value's literal in form. Throws std::bad_alloc when memory runs out.
BRANTEL_CONTROL_API std::string sql_literal(std::string_view value, LiteralForm form = LiteralForm::standard);

} // namespace trelm::refhost

#endif // TRELM_REFHOST_SQL_LITERAL_H
