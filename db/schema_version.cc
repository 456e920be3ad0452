#include "db/schema_version.h"

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/hint_text.h"
#include "db/schema.h"

namespace trelm::db {
namespace {

// The tables that every database made before the mark existed holds: schema version 1.
constexpr const char* kVersion1Tables[] = {"MSP", "CMP", "PCPR", "MNDC", "SETTINGS", "BALANCES", "RUNS", "TAB_N", "RUN_PROMPTS"};

bool is_unmarked_version_1(Connection& connection) {
    for (const char* table : kVersion1Tables)
        if (!connection.has_table(table)) return false;
    return true;
}

// The version the database holds: its mark's, 1 for an unmarked database of version 1, 0 for
// an empty one; anything else is refused.
int found_version(Connection& connection, SchemaUse use) {
    const SchemaMark mark = connection.schema_mark();
    const std::string db = connection.describe();
    if (mark.foreign)
        throw base::Error(base::ErrorKind::bad_input,
                          db + ": not a payroll database (it is marked as another program's: " + mark.shown + ")");
    if (mark.version != 0) return mark.version;
    if (connection.is_empty()) {
        if (use == SchemaUse::create) return 0;
        throw base::Error(base::ErrorKind::bad_input, db + ": not a payroll database (it holds no tables); create one with `trelm init`");
    }
    if (is_unmarked_version_1(connection)) return 1;
    throw base::Error(base::ErrorKind::bad_input,
                      db + ": not a payroll database (it holds tables, but not trelm's mark nor the payroll tables MSP, CMP, PCPR, "
                           "MNDC, ...); trelm leaves it alone: give `trelm init` a new file or an empty database");
}

void check_known(Connection& connection, int version, int current) {
    if (version > current)
        throw base::Error(base::ErrorKind::bad_input,
                          connection.describe() + ": the payroll database has schema version " + std::to_string(version) +
                              ", made by a newer trelm; this one knows versions up to " + std::to_string(current) + ": use a newer trelm");
}

// The wanted columns typed as the current schema types them, on PostgreSQL (SQLite's INTEGER
// already holds 64 bits and its TEXT already compares by bytes). Columns that the database
// does not have at this step are left to the steps that add them.
void retype_columns(Connection& connection, bool (*wanted)(const ColumnDef&)) {
    if (connection.dialect() != Dialect::postgres) return;
    for (const TableDef& table : payroll_tables()) {
        const std::vector<std::string> present = connection.table_columns(table.name);
        for (const ColumnDef& column : table.columns) {
            if (!wanted(column)) continue;
            bool found = false;
            for (const std::string& name : present) found = found || table.column(name) == &column;
            if (found)
                connection.exec("ALTER TABLE " + table.name + " ALTER COLUMN " + column.name + " TYPE " +
                                sql_type(column, connection.dialect()));
        }
    }
}

void widen_run_ids(Connection& connection) {
    retype_columns(connection, [](const ColumnDef& column) { return column.name == "RUN_ID"; });
}

void texts_in_byte_order(Connection& connection) {
    retype_columns(connection, [](const ColumnDef& column) { return column.type == ColumnType::text || column.type == ColumnType::date; });
}

bool has_column(Connection& connection, const std::string& table, std::string_view name) {
    const TableDef& def = table_def(table);
    const ColumnDef* wanted = def.column(name);
    for (const std::string& present : connection.table_columns(table))
        if (wanted != nullptr && def.column(present) == wanted) return true;
    return false;
}

// Adds the table's numeric column name, 0 in every row, unless the table has it already.
void add_number_column(Connection& connection, const std::string& table, const char* name) {
    if (has_column(connection, table, name)) return;
    connection.exec("ALTER TABLE " + table + " ADD COLUMN " + std::string(name) + " " +
                    sql_type(*table_def(table).column(name), connection.dialect()) + " NOT NULL DEFAULT 0");
}

// What a run wrote beside what it found (RUN_VLR_K.VLR_K_AFTER), so that a void can tell a
// loan row rewritten since, and whether a void run had been pruned (RUN_VOIDS.PRUNED). A run
// stored before wrote the value the next run of the loan found, or else what the row holds
// now; a void run was pruned when its lines are gone though it posted some.
void void_checks_what_changed(Connection& connection) {
    add_number_column(connection, "RUN_VLR_K", "VLR_K_AFTER");
    add_number_column(connection, "RUN_VOIDS", "PRUNED");
    // The next run of each loan found by an index made for the step alone, not by a scan per row.
    connection.exec("CREATE INDEX RUN_VLR_K_BY_LOAN ON RUN_VLR_K (N_PRESTAMO, RUN_ID)");
    connection.exec(
        "UPDATE RUN_VLR_K SET VLR_K_AFTER = COALESCE((SELECT LATER.VLR_K_BEFORE FROM RUN_VLR_K AS LATER WHERE LATER.N_PRESTAMO = "
        "RUN_VLR_K.N_PRESTAMO AND LATER.RUN_ID > RUN_VLR_K.RUN_ID ORDER BY LATER.RUN_ID LIMIT 1), (SELECT MSP.VLR_K FROM MSP WHERE "
        "MSP.N_PRESTAMO = RUN_VLR_K.N_PRESTAMO), VLR_K_BEFORE)");
    connection.exec("DROP INDEX RUN_VLR_K_BY_LOAN");
    connection.exec("UPDATE RUN_VOIDS SET PRUNED = 1 WHERE RUN_ID IN (SELECT RUN_ID FROM RUNS WHERE ENTRIES > 0 AND NOT EXISTS "
                    "(SELECT 1 FROM TAB_N WHERE TAB_N.LINE_ID BETWEEN RUNS.FIRST_LINE AND RUNS.LAST_LINE))");
}

// Posted lines keyed by a sequence of their own, each run's range of keys kept in its RUNS
// row (RUNS.FIRST_LINE to LAST_LINE), so that a run's lines are read by a range of the key
// and need no index (schema.h, KeyKind::sequence). TAB_N of any earlier shape (with its primary
// key, or in written order indexed on RUN_ID) is made again with its lines numbered from 1 in
// key order: run, loan in byte order, line; each run's range follows. A table made so already
// (a database marked older by hand) is left as it is.
void lines_keyed_by_sequence(Connection& connection) {
    for (const char* name : {"FIRST_LINE", "LAST_LINE"}) add_number_column(connection, "RUNS", name);
    const TableDef& lines = table_def("TAB_N");
    if (has_column(connection, "TAB_N", lines.primary_key)) return;
    std::string columns;
    for (const ColumnDef& column : lines.columns)
        if (column.name != lines.primary_key) columns += (columns.empty() ? "" : ", ") + column.name;
    connection.exec(create_table_sql(lines, connection.dialect(), "TAB_N_KEYED"));
    connection.exec("INSERT INTO TAB_N_KEYED (" + lines.primary_key + ", " + columns +
                    ") SELECT ROW_NUMBER() OVER (ORDER BY RUN_ID, N_PRESTAMO" + byte_order(connection) + ", LINE_NO), " + columns +
                    " FROM TAB_N");
    connection.exec("DROP TABLE TAB_N");
    connection.exec("ALTER TABLE TAB_N_KEYED RENAME TO TAB_N");
    for (const std::string& index : create_index_sql(lines)) connection.exec(index);
    connection.exec("UPDATE RUNS SET FIRST_LINE = RANGES.FIRST_ID, LAST_LINE = RANGES.LAST_ID FROM (SELECT RUN_ID, MIN(" +
                    lines.primary_key + ") AS FIRST_ID, MAX(" + lines.primary_key +
                    ") AS LAST_ID FROM TAB_N GROUP BY RUN_ID) AS RANGES WHERE RUNS.RUN_ID = RANGES.RUN_ID");
}

// RUN_CONCEPTS.TOTAL_REMAINDER, unless the table was made with it (by the step that made the
// table, from today's definition). Rows stored before keep an empty remainder: their TOTAL
// as it was added.
void totals_kept_exactly(Connection& connection) {
    if (has_column(connection, "RUN_CONCEPTS", "TOTAL_REMAINDER")) return;
    connection.exec(add_column_sql(table_def("RUN_CONCEPTS"), "TOTAL_REMAINDER", connection.dialect()));
}

// The tables of keyed rows on SQLite (schema.h, RowStorage::by_key) made again so: each row
// copied into a table that is its primary key's B-tree alone. A table made so already is left
// as it is (an earlier step made every table that today's schema keys so).
void records_in_keyed_rows(Connection& connection) {
    if (connection.dialect() != Dialect::sqlite) return;
    for (const TableDef& table : payroll_tables()) {
        if (table.storage != RowStorage::by_key || !connection.has_rowid(table.name)) continue;
        // The columns it has at this step: a later step adds the others (they take their default here).
        std::string columns;
        for (const ColumnDef& column : table.columns)
            if (has_column(connection, table.name, column.name)) columns += (columns.empty() ? "" : ", ") + column.name;
        connection.exec(create_table_sql(table, connection.dialect(), table.name + "_KEYED"));
        connection.exec("INSERT INTO " + table.name + "_KEYED (" + columns + ") SELECT " + columns + " FROM " + table.name);
        connection.exec("DROP TABLE " + table.name);
        connection.exec("ALTER TABLE " + table.name + "_KEYED RENAME TO " + table.name);
        for (const std::string& index : create_index_sql(table)) connection.exec(index);
    }
}

} // namespace

const std::vector<SchemaUpgrade>& schema_upgrades() {
    // Append a step here for each change of the schema (schema_version.h says how).
    static const std::vector<SchemaUpgrade> steps = {
        {1, "run ids of 64 bits", widen_run_ids},
        {2, "texts compared by their bytes", texts_in_byte_order},
        // Once TAB_N on SQLite made again in written order; step 5 now makes TAB_N of either shape
        // again, keyed in that order, so this step has nothing left to do.
        {3, "posted lines kept in the order written, on SQLite", [](Connection&) {}},
        {4, "the record of each run: totals per concept, loans without lines, VLR_K before the run, voids",
         [](Connection& connection) {
             create_tables(connection, {"RUN_CONCEPTS", "RUN_NO_LINES", "RUN_VLR_K", "RUN_VOIDS"});
         }},
        {5, "posted lines keyed by a sequence of their own, each run's range of them in RUNS", lines_keyed_by_sequence},
        {6, "what each loan of a run was computed from",
         [](Connection& connection) {
             create_tables(connection, {"RUN_INPUTS", "RUN_LOAN_INPUTS"});
         }},
        {7, "totals per concept kept exactly: what the exact sum of the lines exceeds TOTAL by", totals_kept_exactly},
        {8, "loans without lines and VLR_K before each run in their key's B-tree alone, on SQLite", records_in_keyed_rows},
        {9, "what a run wrote beside the VLR_K it found, and whether a void run had been pruned", void_checks_what_changed},
        {10, "balances in their key's B-tree alone, on SQLite", records_in_keyed_rows},
    };
    return steps;
}

int current_schema_version() { return 1 + static_cast<int>(schema_upgrades().size()); }

int check_schema_version(Connection& connection, SchemaUse use, const std::vector<SchemaUpgrade>& upgrades) {
    const int current = 1 + static_cast<int>(upgrades.size());
    const int version = found_version(connection, use);
    check_known(connection, version, current);
    if (use == SchemaUse::read && version < current && version != 0)
        throw base::Error(base::ErrorKind::bad_input, connection.describe() + ": the payroll database has schema version " +
                                                          std::to_string(version) + ", older than this trelm's " + std::to_string(current) +
                                                          "; `trelm init " + base::shell_quoted(connection.describe()) +
                                                          "` upgrades it (so does any import or run that lands)");
    return version;
}

int upgrade_schema_version(Connection& connection, const std::vector<SchemaUpgrade>& upgrades) {
    const int current = 1 + static_cast<int>(upgrades.size());
    // Another writer may have upgraded it meanwhile: the version is read again under the lock.
    const int found = found_version(connection, SchemaUse::write);
    check_known(connection, found, current);
    if (found == 0 || (found == current && connection.schema_mark().version != 0)) return found;
    int version = found;
    for (const SchemaUpgrade& step : upgrades) {
        if (step.from_version < version) continue;
        if (step.from_version != version)
            throw base::Error(base::ErrorKind::internal, "internal error: no schema upgrade from version " + std::to_string(version));
        try {
            step.apply(connection);
        } catch (const base::Error& error) {
            throw base::Error(error.kind(), connection.describe() + ": upgrading the schema from version " + std::to_string(version) +
                                                " (" + step.what + ") failed: " + error.what() + "; the database is left as it was");
        }
        ++version;
    }
    connection.set_schema_version(version);
    return found;
}

int settle_schema_version(Connection& connection, SchemaUse use, const std::vector<SchemaUpgrade>& upgrades) {
    const int current = 1 + static_cast<int>(upgrades.size());
    const int version = check_schema_version(connection, use, upgrades);
    const bool marked = connection.schema_mark().version != 0;
    if (use == SchemaUse::read || version == 0 || (version == current && marked)) return version;
    in_transaction(connection, [&] { upgrade_schema_version(connection, upgrades); });
    return version;
}

} // namespace trelm::db
