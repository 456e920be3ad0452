// The MNDC back end of the fuzz target: the reference host's SQLite back end, with a check in
// front of it that every statement the module runs has the one form it builds and selects
// exactly the rows of the origin its literal spells.
//
// The form: "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = " + literal + " ORDER BY MNDC.FECHA",
// the literal being the origin text in single quotes with every quote inside doubled. The
// rows: the statement's result is compared, as a multiset of typed column values, with what
// a parameterised SELECT on the same database gives for that origin text bound as a value.
//
// One thread at a time; a statement that breaks either rule aborts (fuzz/violation.h).
#ifndef TRELM_FUZZ_CHECKED_INDEX_H
#define TRELM_FUZZ_CHECKED_INDEX_H

#include <optional>
#include <string>
#include <string_view>

#include "refhost/session.h"
#include "refhost/sqlite_index.h"

struct sqlite3;

namespace trelm::fuzz {

// The statement the module builds on MNDC for an origin text.
std::string expected_statement(std::string_view origin);

// The origin text that a statement of that form selects; std::nullopt when the
// statement has any other form.
std::optional<std::string> statement_origin(std::string_view statement);

class CheckedIndex final : public refhost::IndexBackend {
  public:
    // REQUIRES: db holds the MNDC table and outlives this object and its cursors.
    explicit CheckedIndex(sqlite3* db) : db_(db), inner_(db) {}

    // Checks the statement, then runs it on the reference host's SQLite back end.
    std::unique_ptr<refhost::IndexCursor> run(const std::string& statement, std::string& error) override;

  private:
    sqlite3* db_;
    refhost::SqliteIndex inner_;
};

} // namespace trelm::fuzz

#endif // TRELM_FUZZ_CHECKED_INDEX_H
