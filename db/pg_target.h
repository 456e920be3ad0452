// What a --db target says about a PostgreSQL server, read without connecting: whether it
// names one at all, whether it carries a password, and how to show it in a message.
//
// A target names a PostgreSQL database when it is a libpq connection URI (postgresql://...
// or postgres://..., the scheme in any case) or a libpq key=value string: a word of letters and underscores, then
// '=' ("host=db1 dbname=payroll"). Anything else, "./a=b.db" included, is an SQLite file.
//
// Pure functions: callable from any thread.
#ifndef TRELM_DB_PG_TARGET_H
#define TRELM_DB_PG_TARGET_H

#include <string>
#include <string_view>

namespace trelm::db {

// Whether target names a PostgreSQL database rather than an SQLite file. A URI's scheme is read
// in any case ("POSTGRESQL://...").
bool is_postgres_target(std::string_view target);

// The target as libpq takes it: a URI's scheme in lower case (libpq reads no other), the rest
// as given.
std::string libpq_target(std::string_view target);

// Whether the target spells out a password, as libpq's own parser (PQconninfoParse) reads it,
// whatever the encoding (user:password@ in a URI, a password parameter of its query, %-escaped
// or not, a password keyword in the key=value form), or in a connection string given as its
// database name; also user:password@ after a '/' that libpq takes for the end of the host.
// A target libpq cannot read counts as holding one when it has any of those shapes or the word
// "password" in it. Built without PostgreSQL (no libpq), the shapes and the word decide, and a
// connection string given as the database name counts as one.
bool target_has_password(std::string_view target);

// The target as messages show it: a target without a password as given; else with every
// password (and a database name that holds one) replaced by "***" where it stands, or, when
// what is left could still show one, rebuilt as key=value pairs from libpq's reading with the
// passwords masked, or not shown at all ("(a PostgreSQL connection string that holds a
// password)") when libpq cannot read the rest or is not built in.
std::string masked_target(std::string_view target);

// text with every occurrence of secret replaced by "***"; text itself when secret is empty.
std::string scrub_secret(std::string text, std::string_view secret);

} // namespace trelm::db

#endif // TRELM_DB_PG_TARGET_H
