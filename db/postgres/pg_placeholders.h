// Parameters as the rest of trelm writes them ('?') turned into PostgreSQL's numbered ones
// ($1, $2, ...), so that one statement text serves both back ends.
//
// Every '?' outside a quoted text ('...', E'...', $tag$...$tag$), a quoted name ("...") and a
// comment (-- to the end of the line, /* ... */, which nest) is a parameter, numbered from 1
// in the order of the text; nothing else changes.
//
// Pure functions: callable from any thread.
#ifndef TRELM_DB_POSTGRES_PG_PLACEHOLDERS_H
#define TRELM_DB_POSTGRES_PG_PLACEHOLDERS_H

#include <string>
#include <string_view>

namespace trelm::db {

struct NumberedStatement {
    std::string text;   // the statement with $1..$n in place of the '?'
    int parameters = 0; // n
};

// The statement with its '?' parameters numbered. A text, name or comment left open runs to
// the end of the statement, as the server reads it (the server then reports it).
NumberedStatement number_placeholders(std::string_view sql);

} // namespace trelm::db

#endif // TRELM_DB_POSTGRES_PG_PLACEHOLDERS_H
