// The payroll database's tables: their columns with types, the statements that create them
// (`trelm init`), and the check that an opened database has them all.
//
// Tables are named as the host's items and columns as their fields (MSP, CMP, PCPR, MNDC);
// beside them live the settings behind LEERVSV, the balances behind O_SLDMSP, and the record
// of runs with their posted lines (TAB_N) and prompts. docs/schema.md describes each column.
//
// Threads: the table list is immutable after first use; the functions use the connection given.
#ifndef TRELM_DB_SCHEMA_H
#define TRELM_DB_SCHEMA_H

#include <string>
#include <string_view>
#include <vector>

#include "db/column_type.h"
#include "db/connection.h"

namespace trelm::db {

// Who writes a table's rows.
enum class Written {
    by_runs,   // the runs alone (and `trelm runs void|prune`): the record of runs
    by_import, // `trelm import`: the inputs of a run
};

// What the primary key is.
enum class KeyKind {
    columns, // the columns primary_key names, as the rows give them
    // One 64-bit integer column that the table's one writer numbers in the order it writes: on
    // SQLite the rowid itself (INTEGER PRIMARY KEY), so the rows need no B-tree but the table's
    // own, and the key, unlike an implicit rowid, never moves (VACUUM keeps it). TAB_N: each run
    // records the range of its lines' keys in RUNS.
    sequence,
};

// How the rows lie on SQLite.
enum class RowStorage {
    rowid, // in a table of rowids, with the primary key an index beside it
    // Rows that are read or written in key order, loan by loan: they lie in their primary key's
    // own B-tree (WITHOUT ROWID), one B-tree a row rather than a table and an index, so a read
    // in key order finds each row where the key's entry is. The run's records among them are
    // written by the run alone, under the RUNS row it wrote first, without a foreign key check;
    // BALANCES are read so by every run, a batch of loans at a time.
    by_key,
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::string primary_key = {};          // column list of the primary key, "" for none
    std::vector<std::string> indexes = {}; // column lists of further indexes
    Written written = Written::by_runs;
    KeyKind key_kind = KeyKind::columns;
    RowStorage storage = RowStorage::rowid;

    // The column of that name (case-insensitive), or nullptr.
    const ColumnDef* column(std::string_view column_name) const;
};

// Every table of the payroll database, inputs first.
const std::vector<TableDef>& payroll_tables();

// The table of that name (case-insensitive), or nullptr.
const TableDef* find_table(std::string_view name);

// The definition of a named table; REQUIRES: it is one of payroll_tables().
const TableDef& table_def(std::string_view name);

// The SQL type of the column on that back end: BIGINT for an integer wider than 32 bits; on
// PostgreSQL, texts collate "C" (by their bytes), so that keys sort alike on every server.
std::string sql_type(const ColumnDef& column, Dialect dialect);

// The SQL that creates the table on that back end, named name (the table's own name unless
// it is made under another one first).
std::string create_table_sql(const TableDef& table, Dialect dialect, const std::string& name);
// The SQL that adds the column of the table, as the table defines it, to a table made without
// it (a schema upgrade); rows already there get the column's default.
std::string add_column_sql(const TableDef& table, const std::string& column, Dialect dialect);
// The SQL that creates each index of the table.
std::vector<std::string> create_index_sql(const TableDef& table);

// `trelm init`: makes an empty database a payroll database of the current schema version
// (every table and index, and the mark), upgrades an older one, and creates the tables and
// indexes that a payroll database lacks; in transactions that land whole. Throws a bad-input error for
// a database that is not a payroll database (schema_version.h), base::Error on failure.
void create_schema(Connection& connection);

// For a command that only reads: checks that the database is a payroll database of the
// current schema version with every table and column; throws a bad-input error naming what is wrong
// (the first missing table or column, or the mark: schema_version.h).
void check_schema(Connection& connection);

// For a command that writes (import, run), before its transaction begins: checks the mark as
// check_schema does, but takes a database of an older schema version too; changes nothing.
// Throws a bad-input error as check_schema.
void check_schema_before_writing(Connection& connection);

// For the same command, first thing inside its write transaction: upgrades a database of an
// older schema version (the upgrade lands with the command's commit, or is undone with its
// rollback: a dry run, a refusal, a failure) and checks every table and column as check_schema.
void upgrade_schema(Connection& connection);

// Creates each named table of payroll_tables() and its indexes when missing, inside the
// connection's current transaction: what a schema upgrade that adds tables runs. Throws base::Error.
void create_tables(Connection& connection, const std::vector<std::string>& names);

// Checks that every table has every column; throws a bad-input error naming the first one missing.
void check_tables(Connection& connection);

// Checks that no two rows of the table share its primary key, as a database changed by hand
// (the table made again without its primary key) may let them; throws a bad-input error naming the key
// that the rows share. A table without a primary key passes.
void check_keys_unique(Connection& connection, const TableDef& table);

} // namespace trelm::db

#endif // TRELM_DB_SCHEMA_H
