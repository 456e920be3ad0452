// Numbering '?' parameters for PostgreSQL: outside quotes and comments only.
#include "db/postgres/pg_placeholders.h"

#include <gtest/gtest.h>

namespace trelm::db {
namespace {

struct PlaceholderCase {
    const char* sql;
    const char* numbered;
    int parameters;
};

const PlaceholderCase kCases[] = {
    {"SELECT 1", "SELECT 1", 0},
    {"INSERT INTO T (A, B) VALUES (?, ?)", "INSERT INTO T (A, B) VALUES ($1, $2)", 2},
    {"SELECT * FROM T WHERE A = '?' AND B = ?", "SELECT * FROM T WHERE A = '?' AND B = $1", 1},
    {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1", 1},
    {"SELECT \"odd?name\" FROM T WHERE X = ?", "SELECT \"odd?name\" FROM T WHERE X = $1", 1},
    {"SELECT E'\\' ?', ?", "SELECT E'\\' ?', $1", 1},
    {"SELECT '\\', ?", "SELECT '\\', $1", 1},
    {"SELECT ? -- is it?\n, ?", "SELECT $1 -- is it?\n, $2", 2},
    {"SELECT /* a ? /* nested ? */ still ? */ ?", "SELECT /* a ? /* nested ? */ still ? */ $1", 1},
    {"SELECT $$ ? $$, $tag$ it's ? $tag$, ?", "SELECT $$ ? $$, $tag$ it's ? $tag$, $1", 1},
    {"SELECT a$b, ?", "SELECT a$b, $1", 1},
    {"SELECT 'open ?", "SELECT 'open ?", 0},
    {"UPDATE T SET A = ?, B = ? WHERE C = ? AND D = ? AND E = ? AND F = ? AND G = ? AND H = ? AND I = ? AND J = ?",
     "UPDATE T SET A = $1, B = $2 WHERE C = $3 AND D = $4 AND E = $5 AND F = $6 AND G = $7 AND H = $8 AND I = $9 AND J = $10",
     10},
};

TEST(PgPlaceholders, NumbersParametersOutsideQuotesAndComments) {
    for (const PlaceholderCase& c : kCases) {
        const NumberedStatement out = number_placeholders(c.sql);
        EXPECT_EQ(out.text, c.numbered) << c.sql;
        EXPECT_EQ(out.parameters, c.parameters) << c.sql;
    }
}

} // namespace
} // namespace trelm::db
