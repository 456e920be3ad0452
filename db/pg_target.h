// What a --db target says about a PostgreSQL server, read without connecting: whether it
// names one at all, whether it carries a password, and how to show it in a message.
//
// A target names a PostgreSQL database when it is a libpq connection URI (postgresql://...
// or postgres://...) or a libpq key=value string: a word of letters and underscores, then
// '=' ("host=db1 dbname=payroll"). Anything else, "./a=b.db" included, is an SQLite file.
//
// Pure functions: callable from any thread.
#ifndef TRELM_DB_PG_TARGET_H
#define TRELM_DB_PG_TARGET_H

#include <string>
#include <string_view>

namespace trelm::db {

// Whether target names a PostgreSQL database rather than an SQLite file.
bool is_postgres_target(std::string_view target);

// Whether the target spells out a password (user:password@ in a URI, a password parameter in
// a URI's query or a password keyword in the key=value form).
bool target_has_password(std::string_view target);

// The target as messages show it: every password in it replaced by "***", the rest as given.
std::string masked_target(std::string_view target);

// text with every occurrence of secret replaced by "***"; text itself when secret is empty.
std::string scrub_secret(std::string text, std::string_view secret);

} // namespace trelm::db

#endif // TRELM_DB_PG_TARGET_H
