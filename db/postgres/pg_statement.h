// A prepared statement of the PostgreSQL back end: the Statement interface over a server-side
// prepared statement, with '?' parameters numbered for the server (pg_placeholders.h).
//
// Parameters travel as text and the server gives them the type that their place asks for;
// a text holding a NUL byte cannot be sent and is refused. Result values come back in the
// storage class of their column type: integers (smallint, integer, bigint, oid, boolean) as
// 64-bit integers, real and double precision and numeric as doubles, NULL as nothing, and
// every other type as its text (a date as YYYY-MM-DD). Rows are read one at a time as the
// server sends them (pg_link.h).
//
// Threads: one thread at a time.
#ifndef TRELM_DB_POSTGRES_PG_STATEMENT_H
#define TRELM_DB_POSTGRES_PG_STATEMENT_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/postgres/pg_link.h"

namespace trelm::db {

// Prepares sql on the server; throws base::Error naming the statement when it does not prepare.
// The statement shares the link: a statement that outlives its Connection keeps the server
// connection open until it goes, as SQLite keeps a closed database for its statements.
std::unique_ptr<Statement> prepare_pg_statement(const std::shared_ptr<PgLink>& link, std::string_view sql);

// The text that a parameter of this value travels as; std::nullopt for NULL. Infinities and
// NaN take the server's spellings; a double is written so that it reads back the same.
// Throws base::Error for a text that holds a NUL byte.
std::optional<std::string> pg_parameter_text(const Value& value);

// The value of a result field of that column type (an Oid) whose text the server sent.
// Throws base::Error when a number does not read as one.
Value pg_field_value(unsigned int type, std::string_view text);
// The same as a view: a text stays the server's text.
ValueView pg_field_view(unsigned int type, std::string_view text);

} // namespace trelm::db

#endif // TRELM_DB_POSTGRES_PG_STATEMENT_H
