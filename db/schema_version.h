// The payroll database's mark and schema version, and the upgrades from one version to the
// next.
//
// Every payroll database carries a mark that says trelm made it and which version of the
// schema it holds: on SQLite the file header's application_id (kSqliteApplicationId, "TRLM")
// and user_version; on PostgreSQL the one row of the table TRELM_SCHEMA in the database's
// schema. A database without the mark is a payroll database only when it is empty (`trelm
// init` makes it one) or when it holds every table that trelm made before the mark existed
// (version 1, marked by the first command that writes). Anything else is refused by every
// command, and nothing is added to it.
//
// Changing the schema: change the tables of schema.cc (what a new database gets) and append
// one entry to the list in schema_version.cc that brings a database of the previous version to
// the new one. current_schema_version() follows from the list. `trelm init` (and the demo) runs the
// missing steps in order, with the new mark, in one transaction. Import and run check the mark
// before they change anything and run the steps inside their own transaction, so the upgrade
// lands only with what they write: a dry run, or a run or import that is refused or fails,
// leaves the database at its version. Commands that only read refuse an older database and
// say how to upgrade it. A newer one is refused by all.
//
// Threads: the functions use the connection given, on the calling thread.
#ifndef TRELM_DB_SCHEMA_VERSION_H
#define TRELM_DB_SCHEMA_VERSION_H

#include <cstdint>
#include <vector>

#include "db/connection.h"

namespace trelm::db {

// SQLite's application_id of a payroll database: the bytes "TRLM".
constexpr std::int32_t kSqliteApplicationId = 0x54524C4D;

// The PostgreSQL table that holds the mark (one row, column SCHEMA_VERSION).
constexpr const char* kPgMarkTable = "TRELM_SCHEMA";

// One step of the schema: brings a database of version from_version to from_version + 1.
struct SchemaUpgrade {
    int from_version;
    const char* what;           // for messages: what the step changes
    void (*apply)(Connection&); // runs inside the upgrade's transaction; throws base::Error
};

// Every step, in order: the first from version 1, each one from the version the one before leads to.
const std::vector<SchemaUpgrade>& schema_upgrades();

// The schema version that this trelm writes and reads: 1 plus the number of steps.
int current_schema_version();

// What a command does with the database's mark.
enum class SchemaUse {
    create, // `trelm init`, the demo: an empty database is made one; an older one upgraded
    write,  // import, run: an older (or unmarked version 1) database is upgraded
    read,   // runs, export, explain: the database must be at the current version
};

// Checks the database's mark for use, changing nothing, and answers the version found (0 for
// an empty database). Throws a bad-input error naming the database when it is not a payroll database
// (unmarked and not empty nor version 1, or marked by another program), is newer than this
// trelm, or, for read, is older. What a writer calls before its transaction begins.
int check_schema_version(Connection& connection, SchemaUse use, const std::vector<SchemaUpgrade>& upgrades = schema_upgrades());

// Inside the connection's current write transaction: reads the version again (another writer
// may have upgraded the database meanwhile) and runs the steps from it to the current one,
// with the new mark; they land with the transaction or are undone with it. A database of the
// current version is not written to. Throws as check_schema_version for write; base::Error when a
// step fails. Answers the version found.
int upgrade_schema_version(Connection& connection, const std::vector<SchemaUpgrade>& upgrades = schema_upgrades());

// Both, for `trelm init`: checks the mark for use and, for create and write, upgrades the
// database in a transaction of its own. Answers the version found.
int settle_schema_version(Connection& connection, SchemaUse use, const std::vector<SchemaUpgrade>& upgrades = schema_upgrades());

} // namespace trelm::db

#endif // TRELM_DB_SCHEMA_VERSION_H
