#include "db/schema.h"

#include <algorithm>

#include "base/error.h"
#include "db/schema_version.h"

namespace trelm::db {
namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Table and column names compare without regard to case, as SQL compares them. The code names
// them as the schema spells them, so the exact comparison settles almost every lookup; rows are
// read column by column, so this sits on the path of every loan of a run.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a == b) return true;
    return std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

ColumnDef text(std::string name, std::size_t max_chars = 0) {
    ColumnDef column;
    column.name = std::move(name);
    column.max_chars = max_chars;
    return column;
}
ColumnDef key(ColumnDef column) {
    column.required = true;
    return column;
}
ColumnDef integer(std::string name, std::int64_t min = std::numeric_limits<LONG>::min(),
                  std::int64_t max = std::numeric_limits<LONG>::max()) {
    ColumnDef column;
    column.name = std::move(name);
    column.type = ColumnType::integer;
    column.min = min;
    column.max = max;
    return column;
}
ColumnDef real(std::string name) {
    ColumnDef column;
    column.name = std::move(name);
    column.type = ColumnType::real;
    return column;
}
ColumnDef date(std::string name) {
    ColumnDef column;
    column.name = std::move(name);
    column.type = ColumnType::date;
    return column;
}
ColumnDef choice(std::string name, std::vector<std::string> choices) {
    ColumnDef column;
    column.name = std::move(name);
    column.choices = std::move(choices);
    return column;
}

constexpr std::int64_t kMaxId = 2147483647;
// Run ids are 64-bit on every back end.
constexpr std::int64_t kMaxRunId = std::numeric_limits<std::int64_t>::max();

// Text capacities are those of the host record fields (host/records.h), less the terminator.
std::vector<TableDef> make_tables() {
    return {
        {.name = "MSP",
         .columns = {key(text("N_PRESTAMO", 68)), text("EMPLEADO", 20), text("TIPO"), real("MONTO_T"), real("VLR_K"), integer("CANT_1"),
                     integer("CANT_2"), integer("DIVISOR"), date("FECHA_K"), date("FECHA_I"), text("AJUSTE", 20), integer("GLO_NUMERO"),
                     real("GLO_VALORES"), real("GLO_TASA")},
         .primary_key = "N_PRESTAMO",
         .written = Written::by_import},
        {.name = "CMP",
         .columns = {key(text("TIPO")), text("Cpto_k", 9), text("Cpto_i", 12), real("Tasa_i"), text("Cpto_S", 4), real("Tasa_S"),
                     text("TpTasa", 10), text("SumaPtos_i", 1), real("Ptos_i"), text("Cpto_iM", 15), text("SumaPtos_iM", 1),
                     real("Ptos_iM"), real("Tasa_iM"), text("Origen_i", 3), text("Origen_iM", 3)},
         .primary_key = "TIPO",
         .written = Written::by_import},
        {.name = "PCPR",
         .columns = {key(integer("ANO", 1, 9999)), key(integer("MES", 1, 12)), date("F_INICIAL"), date("F_FINAL")},
         .primary_key = "ANO, MES",
         .written = Written::by_import},
        {.name = "MNDC",
         .columns = {key(text("ORIGEN", 3)), key(date("FECHA")), real("VALOR_1"), real("VALOR_2")},
         .indexes = {"ORIGEN, FECHA"},
         .written = Written::by_import},
        {.name = "SETTINGS", .columns = {key(text("NAME")), text("SETTING_VALUE")}, .primary_key = "NAME", .written = Written::by_import},
        {.name = "BALANCES",
         .columns = {key(text("N_PRESTAMO", 68)), key(choice("KIND", {"outstanding", "interest_base", "im_base"})), real("BALANCE")},
         .primary_key = "N_PRESTAMO, KIND",
         .written = Written::by_import,
         .storage = RowStorage::by_key},
        {.name = "RUNS",
         .columns = {integer("RUN_ID", 1, kMaxRunId), integer("ANO", 1, 9999), integer("MES", 1, 12), text("CODES"), text("STARTED"),
                     text("FINISHED"), integer("LOANS", 0, kMaxId), integer("ENTRIES", 0, kMaxId), integer("PROMPTS", 0, kMaxId),
                     text("STATUS"), integer("FIRST_LINE", 0, kMaxRunId), integer("LAST_LINE", 0, kMaxRunId)},
         .primary_key = "RUN_ID",
         .indexes = {"ANO, MES"}},
        {.name = "TAB_N",
         .columns = {integer("LINE_ID", 1, kMaxRunId), integer("RUN_ID", 1, kMaxRunId), text("N_PRESTAMO", 68),
                     integer("LINE_NO", 1, kMaxId), text("EMPLEADO", 20), text("Concepto", 4), real("Valor"), text("Origen", 3),
                     real("Factor")},
         .primary_key = "LINE_ID",
         .key_kind = KeyKind::sequence},
        {.name = "RUN_PROMPTS",
         .columns = {integer("RUN_ID", 1, kMaxRunId), integer("SEQ", 1, kMaxId), text("N_PRESTAMO", 68), text("PROMPT_TEXT")},
         .primary_key = "RUN_ID, SEQ"},
    };
}

// The record of each run beyond its lines, kept so that a run can be shown again, voided and
// pruned: its totals per concept, every loan that got no line with the reason, the VLR_K
// that each loan row held before the run changed it, and the void of a run with who, when
// and why. Written by runs and by `trelm runs void|prune` only.
std::vector<TableDef> run_record_tables() {
    return {
        {.name = "RUN_CONCEPTS",
         .columns = {integer("RUN_ID", 1, kMaxRunId), text("Concepto", 4), integer("ENTRIES", 0, kMaxId), real("TOTAL"),
                     text("TOTAL_REMAINDER")},
         .primary_key = "RUN_ID, Concepto"},
        {.name = "RUN_NO_LINES",
         .columns = {integer("RUN_ID", 1, kMaxRunId), text("N_PRESTAMO", 68),
                     choice("REASON", {"no_rate", "count_not_positive", "no_positive_line", "not_known"})},
         .primary_key = "RUN_ID, N_PRESTAMO",
         .storage = RowStorage::by_key},
        {.name = "RUN_VLR_K",
         .columns = {integer("RUN_ID", 1, kMaxRunId), text("N_PRESTAMO", 68), real("VLR_K_BEFORE"), real("VLR_K_AFTER")},
         .primary_key = "RUN_ID, N_PRESTAMO",
         .storage = RowStorage::by_key},
        {.name = "RUN_VOIDS",
         .columns = {integer("RUN_ID", 1, kMaxRunId), text("VOIDED"), text("VOIDED_BY"), text("REASON"), integer("PRUNED", 0, 1)},
         .primary_key = "RUN_ID"},
        // What each loan was computed from (record/kept_inputs.h): what the run's loans share,
        // once, and each loan's own inputs, many loans to a row in loan-number order.
        {.name = "RUN_INPUTS", .columns = {integer("RUN_ID", 1, kMaxRunId), text("INPUTS")}, .primary_key = "RUN_ID"},
        {.name = "RUN_LOAN_INPUTS",
         .columns = {integer("RUN_ID", 1, kMaxRunId), text("FIRST_LOAN", 68), text("LAST_LOAN", 68), integer("LOANS", 1, kMaxId),
                     text("INPUTS")},
         .primary_key = "RUN_ID, FIRST_LOAN"},
    };
}

std::vector<TableDef> all_tables() {
    std::vector<TableDef> tables = make_tables();
    for (TableDef& table : run_record_tables()) tables.push_back(std::move(table));
    return tables;
}

bool refers_to_runs(const TableDef& table) { return table.written == Written::by_runs && table.name != "RUNS"; }

} // namespace

std::string sql_type(const ColumnDef& column, Dialect dialect) {
    switch (column.type) {
    case ColumnType::integer: return column.max > std::numeric_limits<LONG>::max() ? "BIGINT" : "INTEGER";
    case ColumnType::real: return "DOUBLE PRECISION";
    case ColumnType::text:
    case ColumnType::date: return dialect == Dialect::postgres ? "TEXT COLLATE \"C\"" : "TEXT";
    }
    return "TEXT";
}

namespace {

const char* sql_default(ColumnType type) {
    switch (type) {
    case ColumnType::integer:
    case ColumnType::real: return "0";
    case ColumnType::text: return "''";
    case ColumnType::date: return "'0000-00-00'";
    }
    return "''";
}

std::string index_name(const TableDef& table, const std::string& columns) {
    std::string name = table.name;
    for (char c : columns)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
            name += c;
        else if (c == ',')
            name += '_';
    return name + "_IDX";
}

} // namespace

std::string create_table_sql(const TableDef& table, Dialect dialect, const std::string& name) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + name + " (";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnDef& column = table.columns[i];
        if (i) sql += ", ";
        if (table.key_kind == KeyKind::sequence && column.name == table.primary_key)
            sql += column.name + (dialect == Dialect::sqlite ? " INTEGER PRIMARY KEY" : " BIGINT PRIMARY KEY");
        else
            sql += column.name + " " + sql_type(column, dialect) + " NOT NULL DEFAULT " + sql_default(column.type);
    }
    if (!table.primary_key.empty() && table.key_kind != KeyKind::sequence) sql += ", PRIMARY KEY (" + table.primary_key + ")";
    // On SQLite a table with a sequence key or keyed rows has no foreign key: its one writer, the
    // run, writes each row under the RUNS row it wrote first in the same transaction, and the
    // check would cost a lookup in RUNS for every row.
    const bool written_by_the_run_alone =
        dialect == Dialect::sqlite && (table.key_kind == KeyKind::sequence || table.storage == RowStorage::by_key);
    if (refers_to_runs(table) && !written_by_the_run_alone) sql += ", FOREIGN KEY (RUN_ID) REFERENCES RUNS (RUN_ID)";
    return sql + (dialect == Dialect::sqlite && table.storage == RowStorage::by_key ? ") WITHOUT ROWID" : ")");
}

std::string add_column_sql(const TableDef& table, const std::string& column_name, Dialect dialect) {
    const ColumnDef* column = table.column(column_name);
    if (!column) throw base::Error(base::ErrorKind::internal, "internal error: no column " + column_name + " in " + table.name);
    return "ALTER TABLE " + table.name + " ADD COLUMN " + column->name + " " + sql_type(*column, dialect) + " NOT NULL DEFAULT " +
           sql_default(column->type);
}

std::vector<std::string> create_index_sql(const TableDef& table) {
    std::vector<std::string> sql;
    for (const std::string& columns : table.indexes)
        sql.push_back("CREATE INDEX IF NOT EXISTS " + index_name(table, columns) + " ON " + table.name + " (" + columns + ")");
    return sql;
}

const ColumnDef* TableDef::column(std::string_view column_name) const {
    for (const auto& column : columns)
        if (same_name(column.name, column_name)) return &column;
    return nullptr;
}

const std::vector<TableDef>& payroll_tables() {
    static const std::vector<TableDef> tables = all_tables();
    return tables;
}

const TableDef* find_table(std::string_view name) {
    for (const auto& table : payroll_tables())
        if (same_name(table.name, name)) return &table;
    return nullptr;
}

const TableDef& table_def(std::string_view name) {
    const TableDef* table = find_table(name);
    if (!table) throw base::Error(base::ErrorKind::internal, "internal error: no table " + std::string(name));
    return *table;
}

void create_tables(Connection& connection, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const TableDef& table = table_def(name);
        connection.exec(create_table_sql(table, connection.dialect(), table.name));
        for (const std::string& index : create_index_sql(table)) connection.exec(index);
    }
}

void create_schema(Connection& connection) {
    const int found = settle_schema_version(connection, SchemaUse::create);
    in_transaction(connection, [&] {
        std::vector<std::string> names;
        for (const auto& table : payroll_tables()) names.push_back(table.name);
        create_tables(connection, names);
        if (found == 0) connection.set_schema_version(current_schema_version());
    });
    check_tables(connection);
}

void check_schema(Connection& connection) {
    settle_schema_version(connection, SchemaUse::read);
    check_tables(connection);
}

void check_schema_before_writing(Connection& connection) { check_schema_version(connection, SchemaUse::write); }

void upgrade_schema(Connection& connection) {
    upgrade_schema_version(connection);
    check_tables(connection);
}

void check_keys_unique(Connection& connection, const TableDef& table) {
    if (table.primary_key.empty()) return;
    // The table's own unique index keeps every key to one row: nothing to scan.
    std::vector<std::string> key_columns;
    for (std::size_t at = 0; at <= table.primary_key.size();) {
        std::size_t comma = std::min(table.primary_key.find(',', at), table.primary_key.size());
        std::string name = table.primary_key.substr(at, comma - at);
        name.erase(0, name.find_first_not_of(' '));
        key_columns.push_back(name);
        at = comma + 1;
    }
    if (connection.has_unique_index(table.name, key_columns)) return;
    auto statement = connection.prepare("SELECT COUNT(*), " + table.primary_key + " FROM " + table.name + " GROUP BY " + table.primary_key +
                                        " HAVING COUNT(*) > 1 LIMIT 1");
    if (!statement->step()) return;
    std::string key;
    for (int i = 1; i < statement->column_count(); ++i) {
        const ColumnDef* column = table.column(statement->column_name(i));
        key += (i > 1 ? ", " : "") + (column ? column->name : statement->column_name(i)) + " " + quote_value(statement->column(i));
    }
    const Value rows = statement->column(0);
    throw base::Error(base::ErrorKind::bad_input, "table " + table.name + " has " + quote_value(rows) + " rows with " + key +
                                                      ", which names one row only (its key " + table.primary_key +
                                                      "); keep one of them (the table has lost its primary key)");
}

void check_tables(Connection& connection) {
    for (const auto& table : payroll_tables()) {
        if (!connection.has_table(table.name))
            throw base::Error(base::ErrorKind::bad_input,
                              connection.describe() + ": table " + table.name + " is missing; `trelm init` adds the missing tables");
        std::vector<std::string> present = connection.table_columns(table.name);
        for (const auto& column : table.columns) {
            bool found = std::any_of(present.begin(), present.end(), [&](const std::string& name) { return same_name(name, column.name); });
            if (!found)
                throw base::Error(base::ErrorKind::bad_input,
                                  connection.describe() + ": table " + table.name + " has no column " + column.name);
        }
    }
}

} // namespace trelm::db
