#include "testing/run_test_support.h"

#include <unistd.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include "testing/skip_or_fail.h"
#include "db/column_type.h"
#include "import/demo_data.h"
#include "refhost/iso_date.h"
#include "db/schema.h"
#include "testing/tool_runner.h"
#ifdef TRELM_HAVE_POSTGRES
#include "testing/pg_test_server.h"
#include "store/open_database.h"
#endif

namespace trelm::testing {

#ifndef TRELM_HAVE_POSTGRES
class PgScratchSchema {};
#endif
namespace {

std::uint64_t fnv1a(std::uint64_t hash, const std::string& text) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return (hash ^ 0xFF) * 1099511628211ull;
}

} // namespace

std::string backend_name(Backend backend) { return backend == Backend::postgres ? "postgres" : "sqlite"; }

std::vector<Backend> test_backends() {
#ifdef TRELM_HAVE_POSTGRES
    return {Backend::sqlite, Backend::postgres};
#else
    return {Backend::sqlite};
#endif
}

bool backend_available(Backend backend, std::string& why) {
#ifdef TRELM_HAVE_POSTGRES
    if (backend == Backend::postgres && !pg_test_server()) {
        why = "TRELM_PG_URL is not set: no PostgreSQL server to test against (scripts/with_postgres.sh starts one)";
        return false;
    }
    return true;
#else
    why = backend == Backend::postgres ? "built without the PostgreSQL back end" : "";
    return backend == Backend::sqlite;
#endif
}

bool require_backend(Backend backend) {
    std::string why;
    if (backend_available(backend, why)) return true;
    skip_or_fail(why);
    return false;
}

TempDb::TempDb(const std::string& name, Backend backend) {
#ifdef TRELM_HAVE_POSTGRES
    if (backend == Backend::postgres) {
        schema_ = std::make_unique<PgScratchSchema>(*pg_test_server());
        path_ = schema_->target();
        return;
    }
#else
    (void)backend;
#endif
    static std::atomic<int> counter{0};
    path_ = (std::filesystem::temp_directory_path() /
             ("trelm_" + name + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".db"))
                .string();
    std::filesystem::remove(path_);
}

TempDb::~TempDb() {
    if (schema_) return; // the schema is dropped with it
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    for (const char* beside : {"-journal", "-wal", "-shm"}) std::filesystem::remove(path_ + beside, ec);
}

void make_demo_db(const std::string& path, std::int64_t loans, int index_years) {
    auto connection = store::open_database(path, db::OpenMode::create);
    db::create_schema(*connection);
    payroll::DemoOptions options;
    options.loans = loans;
    options.index_years = index_years;
    payroll::fill_demo_data(*connection, options);
}

std::string fingerprint(const std::string& path) {
    auto connection = store::open_database(path, db::OpenMode::read_only);
    std::string out;
    for (const db::TableDef& table : db::payroll_tables()) {
        if (!connection->has_table(table.name)) {
            out += table.name + ":missing ";
            continue;
        }
        // Every column the table has (a damaged one may lack some), all of them the order.
        const int count = connection->prepare("SELECT * FROM " + table.name)->column_count();
        std::string order;
        for (int i = 1; i <= count; ++i) order += (i > 1 ? ", " : "") + std::to_string(i);
        auto statement = connection->prepare("SELECT * FROM " + table.name + (count ? " ORDER BY " + order : ""));
        std::uint64_t hash = 14695981039346656037ull;
        std::int64_t rows = 0;
        while (statement->step()) {
            ++rows;
            for (int i = 0; i < statement->column_count(); ++i) hash = fnv1a(hash, db::quote_value(statement->column(i)));
        }
        out += table.name + ":" + std::to_string(rows) + ":" + std::to_string(hash) + " ";
    }
    return out;
}

std::vector<call::CaseMndcRow> index_rows(db::Connection& connection) {
    auto statement = connection.prepare("SELECT ORIGEN, FECHA, VALOR_1, VALOR_2 FROM MNDC ORDER BY ORIGEN, FECHA, VALOR_1, VALOR_2");
    std::vector<call::CaseMndcRow> rows;
    while (statement->step()) {
        call::CaseMndcRow row;
        row.ORIGEN = db::stored_text(statement->column(0));
        row.FECHA = db::stored_date(statement->column(1));
        row.VALOR_1 = db::stored_real(statement->column(2));
        row.VALOR_2 = db::stored_real(statement->column(3));
        rows.push_back(row);
    }
    return rows;
}

std::string case_json(const call::Case& c, const std::vector<call::CaseMndcRow>& rows) {
    nlohmann::ordered_json mndc = nlohmann::ordered_json::array();
    for (const auto& row : rows)
        mndc.push_back({{"ORIGEN", row.ORIGEN}, {"FECHA", refhost::format_iso_date(row.FECHA)}, {"VALOR_1", row.VALOR_1}, {"VALOR_2", row.VALOR_2}});
    nlohmann::ordered_json settings = nlohmann::ordered_json::object();
    for (const auto& [key, value] : c.settings) settings[key] = value;
    nlohmann::ordered_json j = {
        {"globals", {{"ANO", c.globals.ANO}, {"MES", c.globals.MES}, {"STRING", c.globals.STRING}, {"NUMERO", c.globals.NUMERO},
                     {"VALORES", c.globals.VALORES}, {"TASA", c.globals.TASA}}},
        {"MSP", {{"EMPLEADO", c.msp.EMPLEADO}, {"N_PRESTAMO", c.msp.N_PRESTAMO}, {"MONTO_T", c.msp.MONTO_T}, {"VLR_K", c.msp.VLR_K},
                 {"CANT_1", c.msp.CANT_1}, {"CANT_2", c.msp.CANT_2}, {"DIVISOR", c.msp.DIVISOR}, {"AJUSTE", c.msp.AJUSTE},
                 {"FECHA_K", refhost::format_iso_date(c.msp.FECHA_K)}, {"FECHA_I", refhost::format_iso_date(c.msp.FECHA_I)}}},
        {"CMP", {{"Cpto_k", c.cmp.Cpto_k}, {"Cpto_i", c.cmp.Cpto_i}, {"Cpto_S", c.cmp.Cpto_S}, {"Cpto_iM", c.cmp.Cpto_iM},
                 {"Tasa_i", c.cmp.Tasa_i}, {"Tasa_S", c.cmp.Tasa_S}, {"Tasa_iM", c.cmp.Tasa_iM}, {"TpTasa", c.cmp.TpTasa},
                 {"SumaPtos_i", c.cmp.SumaPtos_i}, {"SumaPtos_iM", c.cmp.SumaPtos_iM}, {"Ptos_i", c.cmp.Ptos_i},
                 {"Ptos_iM", c.cmp.Ptos_iM}, {"Origen_i", c.cmp.Origen_i}, {"Origen_iM", c.cmp.Origen_iM}}},
        {"PCPR", {{"F_INICIAL", refhost::format_iso_date(c.pcpr.F_INICIAL)}, {"F_FINAL", refhost::format_iso_date(c.pcpr.F_FINAL)}}},
        {"MNDC", mndc},
        {"settings", settings},
        {"balances", {{"outstanding", c.balances.outstanding}, {"interest_base", c.balances.interest_base}, {"im_base", c.balances.im_base}}},
    };
    return j.dump(2);
}


void exec_sql(const std::string& path, const std::string& sql) {
    auto connection = store::open_database(path, db::OpenMode::read_write);
    connection->exec(sql);
}

} // namespace trelm::testing
