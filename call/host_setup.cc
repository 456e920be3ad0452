// Building the reference host's state from a case (see host_setup.h).
#include "call/host_setup.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "host/vasdor.h"
#include "refhost/brantel_session.h"
#include "refhost/session.h"
#include "refhost/sqlite_index.h"
#include "refhost/sqlite_mndc.h"

namespace trelm::call {

using refhost::assign_text;

void reset_host_state() {
    refhost::session().reset();
    refhost::brantel_session().reset();
    refhost::reset_globals();
}

MSP_Record to_msp_record(const CaseMsp& msp) {
    MSP_Record r{};
    assign_text(r.EMPLEADO, msp.EMPLEADO);
    assign_text(r.N_PRESTAMO, msp.N_PRESTAMO);
    assign_text(r.AJUSTE, msp.AJUSTE);
    r.MONTO_T = msp.MONTO_T;
    r.VLR_K = msp.VLR_K;
    r.CANT_1 = msp.CANT_1;
    r.CANT_2 = msp.CANT_2;
    r.DIVISOR = msp.DIVISOR;
    r.FECHA_K = msp.FECHA_K;
    r.FECHA_I = msp.FECHA_I;
    return r;
}

CMP_Record to_cmp_record(const CaseCmp& cmp) {
    CMP_Record r{};
    assign_text(r.Cpto_k, cmp.Cpto_k);
    assign_text(r.Cpto_i, cmp.Cpto_i);
    assign_text(r.Cpto_S, cmp.Cpto_S);
    assign_text(r.Cpto_iM, cmp.Cpto_iM);
    assign_text(r.TpTasa, cmp.TpTasa);
    assign_text(r.SumaPtos_i, cmp.SumaPtos_i);
    assign_text(r.SumaPtos_iM, cmp.SumaPtos_iM);
    assign_text(r.Origen_i, cmp.Origen_i);
    assign_text(r.Origen_iM, cmp.Origen_iM);
    r.Tasa_i = cmp.Tasa_i;
    r.Tasa_S = cmp.Tasa_S;
    r.Ptos_i = cmp.Ptos_i;
    r.Ptos_iM = cmp.Ptos_iM;
    r.Tasa_iM = cmp.Tasa_iM;
    return r;
}

PCPR_Record to_pcpr_record(const CasePcpr& pcpr) {
    PCPR_Record r{};
    r.F_INICIAL = pcpr.F_INICIAL;
    r.F_FINAL = pcpr.F_FINAL;
    return r;
}

void put_globals(const CaseGlobals& globals) {
    assign_text(GLO_ANO, globals.ANO);
    assign_text(GLO_MES, globals.MES);
    assign_text(GLO_STRING, globals.STRING);
    GLO_NUMERO = globals.NUMERO;
    GLO_VALORES = globals.VALORES;
    GLO_TASA = globals.TASA;
}

namespace {

// Everything of a case but MNDC and the settings.
void put_records_and_balances(const Case& c) {
    put_globals(c.globals);
    refhost::Session& s = refhost::session();
    s.msp = to_msp_record(c.msp);
    s.cmp = to_cmp_record(c.cmp);
    s.pcpr = to_pcpr_record(c.pcpr);

    refhost::BrantelSession& b = refhost::brantel_session();
    b.balances[refhost::BalanceKind::outstanding] = c.balances.outstanding;
    b.balances[refhost::BalanceKind::interest_base] = c.balances.interest_base;
    b.balances[refhost::BalanceKind::im_base] = c.balances.im_base;
}

} // namespace

void put_case_state(const Case& c) {
    put_records_and_balances(c);
    refhost::BrantelSession& b = refhost::brantel_session();
    for (const auto& [key, value] : c.settings) b.settings[key] = value;
}

void reset_to_case(const Case& c) {
    refhost::BrantelSession& b = refhost::brantel_session();
    std::map<std::string, std::string> settings = std::move(b.settings);
    reset_host_state();
    if (settings != c.settings) settings = c.settings;
    b.settings = std::move(settings);
    put_records_and_balances(c);
}

CaseIndex::CaseIndex(const std::optional<std::vector<CaseMndcRow>>& rows) {
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close_v2(db_);
        throw std::runtime_error("cannot open an in-memory SQLite database for MNDC: " + why);
    }
    try {
        if (rows) {
            refhost::create_mndc_table(db_);
            // One transaction for the rows: the database is this object's alone, and is closed
            // if a row is refused.
            if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
                throw std::runtime_error(std::string("cannot fill the in-memory MNDC table: ") + sqlite3_errmsg(db_));
            {
                refhost::MndcRowWriter writer(db_);
                for (std::size_t i = 0; i < rows->size(); ++i) {
                    const CaseMndcRow& row = (*rows)[i];
                    try {
                        writer.add(row.ORIGEN, row.FECHA, row.VALOR_1, row.VALOR_2);
                    } catch (const std::exception& e) {
                        throw std::runtime_error("MNDC[" + std::to_string(i) + "]: " + e.what());
                    }
                }
            }
            if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                throw std::runtime_error(std::string("cannot fill the in-memory MNDC table: ") + sqlite3_errmsg(db_));
        }
        backend_ = std::make_unique<refhost::SqliteIndex>(db_);
    } catch (...) {
        sqlite3_close_v2(db_);
        throw;
    }
}

// sqlite3_close_v2: a cursor the session still holds keeps the connection alive until it is
// finalized, instead of being left pointing at a closed one.
CaseIndex::~CaseIndex() {
    backend_.reset();
    sqlite3_close_v2(db_);
}

refhost::IndexBackend& CaseIndex::backend() { return *backend_; }

} // namespace trelm::call
