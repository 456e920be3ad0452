#include "db/schema_version.h"

#include <string>

#include "db/db_error.h"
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
    if (mark.foreign) throw BadInput(db + ": not a payroll database (it is marked as another program's: " + mark.shown + ")");
    if (mark.version != 0) return mark.version;
    if (connection.is_empty()) {
        if (use == SchemaUse::create) return 0;
        throw BadInput(db + ": not a payroll database (it holds no tables); create one with `trelm init`");
    }
    if (is_unmarked_version_1(connection)) return 1;
    throw BadInput(db + ": not a payroll database (it holds tables, but not trelm's mark nor the payroll tables MSP, CMP, PCPR, "
                        "MNDC, ...); trelm leaves it alone: give `trelm init` a new file or an empty database");
}

void check_known(Connection& connection, int version, int current) {
    if (version > current)
        throw BadInput(connection.describe() + ": the payroll database has schema version " + std::to_string(version) +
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
                connection.exec("ALTER TABLE " + table.name + " ALTER COLUMN " + column.name + " TYPE " + sql_type(column, connection.dialect()));
        }
    }
}

void widen_run_ids(Connection& connection) {
    retype_columns(connection, [](const ColumnDef& column) { return column.name == "RUN_ID"; });
}

void texts_in_byte_order(Connection& connection) {
    retype_columns(connection, [](const ColumnDef& column) { return column.type == ColumnType::text || column.type == ColumnType::date; });
}

// TAB_N on SQLite made again in written order (schema.h, kept_in_written_order): its lines
// copied in key order, so that each run's lines lie in the order of export, into a table
// without the primary key's B-tree, indexed on RUN_ID. A TAB_N already so made is left alone
// (a database made before the mark by this version's `trelm init` is read as version 1).
void lines_in_written_order(Connection& connection) {
    const TableDef& lines = table_def("TAB_N");
    if (!kept_in_written_order(lines, connection.dialect()) || !connection.has_unique_index("TAB_N", {"RUN_ID", "N_PRESTAMO", "LINE_NO"}))
        return;
    std::string columns;
    for (const ColumnDef& column : lines.columns) columns += (columns.empty() ? "" : ", ") + column.name;
    connection.exec(create_table_sql(lines, connection.dialect(), "TAB_N_WRITTEN_ORDER"));
    connection.exec("INSERT INTO TAB_N_WRITTEN_ORDER (" + columns + ") SELECT " + columns + " FROM TAB_N ORDER BY " + lines.primary_key);
    connection.exec("DROP TABLE TAB_N");
    connection.exec("ALTER TABLE TAB_N_WRITTEN_ORDER RENAME TO TAB_N");
    for (const std::string& index : create_index_sql(lines, connection.dialect())) connection.exec(index);
}

} // namespace

const std::vector<SchemaUpgrade>& schema_upgrades() {
    // Append a step here for each change of the schema (schema_version.h says how).
    static const std::vector<SchemaUpgrade> steps = {
        {1, "run ids of 64 bits", widen_run_ids},
        {2, "texts compared by their bytes", texts_in_byte_order},
        {3, "posted lines kept in the order written, on SQLite", lines_in_written_order},
        {4, "the record of each run: totals per concept, loans without lines, VLR_K before the run, voids",
         [](Connection& connection) { create_tables(connection, {"RUN_CONCEPTS", "RUN_NO_LINES", "RUN_VLR_K", "RUN_VOIDS"}); }},
    };
    return steps;
}

int current_schema_version() { return 1 + static_cast<int>(schema_upgrades().size()); }

int check_schema_version(Connection& connection, SchemaUse use, const std::vector<SchemaUpgrade>& upgrades) {
    const int current = 1 + static_cast<int>(upgrades.size());
    const int version = found_version(connection, use);
    check_known(connection, version, current);
    if (use == SchemaUse::read && version < current && version != 0)
        throw BadInput(connection.describe() + ": the payroll database has schema version " + std::to_string(version) +
                       ", older than this trelm's " + std::to_string(current) + "; `trelm init " + connection.describe() +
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
        if (step.from_version != version) throw DbError("internal error: no schema upgrade from version " + std::to_string(version));
        try {
            step.apply(connection);
        } catch (const DbError& error) {
            throw DbError(connection.describe() + ": upgrading the schema from version " + std::to_string(version) + " (" + step.what +
                          ") failed: " + error.what() + "; the database is left as it was");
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
