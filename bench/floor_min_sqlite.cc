// floor-min on SQLite: the database work of a run and nothing else, written straight on the
// SQLite API with the best access paths known. The same rows are read as the run reads (the
// period's PCPR row, SETTINGS, CMP, every MNDC row, the count of loans, every MSP row with its
// rowid in keyset batches of 1000, and the batch's BALANCES rows merged in), the values taken
// into host-sized fields, the same RUNS row written, the same loan rows rewritten by rowid,
// the same TAB_N lines inserted (keyed after every key taken, the run's range in RUNS, all but
// the first under the table's next rowid), and the
// same rows stored beside them (RUN_NO_LINES for the loans that got no line, RUN_VLR_K for the
// loan rows whose VLR_K changes, RUN_CONCEPTS, with the totals of the run in force read back as
// the run reads them, and the kept inputs: each loan's as read, encoded as the run encodes
// them into the same RUN_LOAN_INPUTS rows, and the RUN_INPUTS row of what they share), on the
// run's own schema and connection settings, in one transaction; every statement is prepared
// once.
#include "floor_sqlite.h"
#include "measured_section.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "db/stored_date.h"
#include "payroll/period_run.h"
#include "record/kept_inputs.h"
#include "refhost/iso_date.h"

namespace trelm::bench {
namespace {

constexpr int kBatch = 1000;

class Db {
  public:
    explicit Db(const std::string& path) {
        // As the run's own connection (db/sqlite_connection.h): without SQLite's per-call mutexes;
        // the process turned memory statistics off when it opened the database for the reference.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) fail("open");
        exec("PRAGMA foreign_keys = ON");
    }
    ~Db() { sqlite3_close_v2(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) fail(sql);
        return stmt;
    }
    void done(sqlite3_stmt* stmt) {
        if (sqlite3_step(stmt) != SQLITE_DONE) fail(sqlite3_sql(stmt));
        sqlite3_reset(stmt);
    }
    [[noreturn]] void fail(const char* what) const { throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db_)); }

  private:
    sqlite3* db_ = nullptr;
};

struct Statement {
    explicit Statement(sqlite3_stmt* s) : stmt(s) {}
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* stmt;
};

template <std::size_t N> void take_text(sqlite3_stmt* stmt, int column, char (&field)[N]) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
    if (size >= N) size = N - 1;
    std::memcpy(field, text ? text : "", size);
    field[size] = '\0';
}

DATE take_date(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    auto date = db::parse_stored_date(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column))));
    return date ? *date : DATE{};
}

struct Loan {
    char key[69];
    char employee[21];
    char type[21];
    char adjustment[21];
    double amount, k, valores, tasa;
    long cant_1, cant_2, divisor, numero;
    DATE fecha_k, fecha_i;
    double balances[3];
    sqlite3_int64 rowid;
    bool stored_as_written; // the rewritten columns hold the types a rewrite stores
};

// The loan as the run reads it, for its kept inputs; kept takes the room of its texts from loan to loan.
void to_loan_row(const Loan& loan, payroll::LoanRow& kept) {
    kept.msp.N_PRESTAMO.assign(loan.key);
    kept.msp.EMPLEADO.assign(loan.employee);
    kept.msp.AJUSTE.assign(loan.adjustment);
    kept.loan_type.assign(loan.type);
    kept.msp.MONTO_T = loan.amount;
    kept.msp.VLR_K = loan.k;
    kept.msp.CANT_1 = static_cast<std::int32_t>(loan.cant_1);
    kept.msp.CANT_2 = static_cast<std::int32_t>(loan.cant_2);
    kept.msp.DIVISOR = static_cast<std::int32_t>(loan.divisor);
    kept.msp.FECHA_K = loan.fecha_k;
    kept.msp.FECHA_I = loan.fecha_i;
    kept.numero = static_cast<std::int32_t>(loan.numero);
    kept.valores = loan.valores;
    kept.tasa = loan.tasa;
    kept.balances.outstanding = loan.balances[0];
    kept.balances.interest_base = loan.balances[1];
    kept.balances.im_base = loan.balances[2];
}

// Scans a statement's rows, reading every column as the given kind: t text, d date, r real.
void scan_typed(sqlite3_stmt* stmt, const char* kinds, long& rows) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; kinds[c]; ++c) {
            if (kinds[c] == 'r')
                (void)sqlite3_column_double(stmt, c);
            else if (kinds[c] == 'd')
                (void)take_date(stmt, c);
            else
                (void)sqlite3_column_text(stmt, c);
        }
        ++rows;
    }
    sqlite3_reset(stmt);
}

} // namespace

int floor_min_sqlite(const std::string& path, const payroll::Period& period, const std::string& codes, const Reference& reference) {
    Db db(path);
    Statement last(db.prepare("SELECT MAX(RUN_ID) FROM RUNS"));
    Statement insert_run(db.prepare("INSERT INTO RUNS (RUN_ID, ANO, MES, CODES, STARTED, STATUS) VALUES (?, ?, ?, ?, ?, 'running')"));
    Statement last_line(db.prepare("SELECT MAX(LINE_ID) FROM TAB_N"));
    Statement last_range(db.prepare("SELECT MAX(LAST_LINE) FROM RUNS"));
    Statement finish_run(db.prepare(
        "UPDATE RUNS SET FINISHED = ?, LOANS = ?, ENTRIES = ?, PROMPTS = ?, STATUS = ?, FIRST_LINE = ?, LAST_LINE = ? WHERE RUN_ID = ?"));
    Statement pcpr(db.prepare("SELECT F_INICIAL, F_FINAL FROM PCPR WHERE ANO = ? AND MES = ?"));
    Statement settings(db.prepare("SELECT NAME, SETTING_VALUE FROM SETTINGS ORDER BY NAME"));
    Statement cmp(db.prepare("SELECT TIPO, Cpto_k, Cpto_i, Tasa_i, Cpto_S, Tasa_S, TpTasa, SumaPtos_i, Ptos_i, Cpto_iM, SumaPtos_iM, "
                             "Ptos_iM, Tasa_iM, Origen_i, Origen_iM FROM CMP ORDER BY TIPO"));
    Statement mndc(db.prepare("SELECT ORIGEN, FECHA, VALOR_1, VALOR_2 FROM MNDC"));
    Statement count(db.prepare("SELECT COUNT(*) FROM MSP"));
    const char* const columns = "SELECT N_PRESTAMO, EMPLEADO, TIPO, MONTO_T, VLR_K, CANT_1, CANT_2, DIVISOR, FECHA_K, FECHA_I, AJUSTE, "
                                "GLO_NUMERO, GLO_VALORES, GLO_TASA, rowid FROM MSP ";
    Statement first(db.prepare((std::string(columns) + "ORDER BY N_PRESTAMO LIMIT ?").c_str()));
    Statement after(db.prepare((std::string(columns) + "WHERE N_PRESTAMO > ? ORDER BY N_PRESTAMO LIMIT ?").c_str()));
    Statement balances(db.prepare("SELECT N_PRESTAMO, KIND, BALANCE FROM BALANCES WHERE N_PRESTAMO >= ? AND N_PRESTAMO <= ? "
                                  "ORDER BY N_PRESTAMO, KIND"));
    Statement update(db.prepare("UPDATE MSP SET EMPLEADO = ?, MONTO_T = ?, VLR_K = ?, CANT_1 = ?, CANT_2 = ?, DIVISOR = ?, FECHA_K = ?, "
                                "FECHA_I = ?, AJUSTE = ? WHERE N_PRESTAMO = ? AND rowid = ?"));
    Statement insert_line(db.prepare("INSERT INTO TAB_N (RUN_ID, N_PRESTAMO, LINE_NO, EMPLEADO, Concepto, Valor, Origen, Factor, LINE_ID) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The lines after the run's first take the next rowid, as the run's writer leaves them to,
    // 16 to an INSERT as the run's writer inserts them (the rest of a batch of loans one by one).
    constexpr int kLinesAtOnce = 16;
    std::string many_lines = "INSERT INTO TAB_N (RUN_ID, N_PRESTAMO, LINE_NO, EMPLEADO, Concepto, Valor, Origen, Factor) VALUES ";
    for (int row = 0; row < kLinesAtOnce; ++row) many_lines += row ? ", (?, ?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?, ?)";
    Statement insert_lines(db.prepare(many_lines.c_str()));
    Statement insert_next_line(db.prepare("INSERT INTO TAB_N (RUN_ID, N_PRESTAMO, LINE_NO, EMPLEADO, Concepto, Valor, Origen, Factor) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    struct PendingLine {
        const char* key;
        const char* employee;
        const payroll::PostedLine* line;
    };
    std::vector<PendingLine> pending;
    // Binds the line's values from parameter at on.
    const auto bind_line = [](sqlite3_stmt* insert, int at, const char* key, const char* employee, const payroll::PostedLine& line) {
        sqlite3_bind_text(insert, at + 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, at + 2, line.line_no);
        sqlite3_bind_text(insert, at + 3, employee, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, at + 4, line.concepto.data(), static_cast<int>(line.concepto.size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, at + 5, line.valor);
        sqlite3_bind_text(insert, at + 6, line.origen.data(), static_cast<int>(line.origen.size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, at + 7, line.factor);
    };
    Statement insert_no_line(db.prepare("INSERT INTO RUN_NO_LINES (RUN_ID, N_PRESTAMO, REASON) VALUES (?, ?, ?)"));
    Statement insert_vlr_k(db.prepare("INSERT INTO RUN_VLR_K (RUN_ID, N_PRESTAMO, VLR_K_BEFORE, VLR_K_AFTER) VALUES (?, ?, ?, ?)"));
    Statement insert_concept(
        db.prepare("INSERT INTO RUN_CONCEPTS (RUN_ID, Concepto, ENTRIES, TOTAL, TOTAL_REMAINDER) VALUES (?, ?, ?, ?, ?)"));
    Statement insert_loan_inputs(
        db.prepare("INSERT INTO RUN_LOAN_INPUTS (RUN_ID, FIRST_LOAN, LAST_LOAN, LOANS, INPUTS) VALUES (?, ?, ?, ?, ?)"));
    Statement insert_run_inputs(db.prepare("INSERT INTO RUN_INPUTS (RUN_ID, INPUTS) VALUES (?, ?)"));
    Statement concepts_before(db.prepare("SELECT Concepto, ENTRIES, TOTAL FROM RUN_CONCEPTS WHERE RUN_ID = "
                                         "(SELECT MAX(RUN_ID) FROM RUNS WHERE ANO = ? AND MES = ? AND STATUS = ?) ORDER BY Concepto"));

    MeasuredSection section;
    long loans = 0, entries = 0, rewrites = 0, other_rows = 0;
    db.exec("BEGIN IMMEDIATE");
    sqlite3_step(last.stmt);
    const sqlite3_int64 run = sqlite3_column_int64(last.stmt, 0) + 1;
    sqlite3_reset(last.stmt);
    sqlite3_step(last_line.stmt);
    sqlite3_step(last_range.stmt);
    const sqlite3_int64 first_line = std::max(sqlite3_column_int64(last_line.stmt, 0), sqlite3_column_int64(last_range.stmt, 0)) + 1;
    sqlite3_reset(last_line.stmt);
    sqlite3_reset(last_range.stmt);
    sqlite3_int64 next_line = first_line;
    const std::string started = payroll::utc_now();
    sqlite3_bind_int64(insert_run.stmt, 1, run);
    sqlite3_bind_int(insert_run.stmt, 2, period.year);
    sqlite3_bind_int(insert_run.stmt, 3, period.month);
    sqlite3_bind_text(insert_run.stmt, 4, codes.data(), static_cast<int>(codes.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_run.stmt, 5, started.data(), static_cast<int>(started.size()), SQLITE_STATIC);
    db.done(insert_run.stmt);
    sqlite3_bind_int(pcpr.stmt, 1, period.year);
    sqlite3_bind_int(pcpr.stmt, 2, period.month);
    scan_typed(pcpr.stmt, "dd", other_rows);
    scan_typed(settings.stmt, "tt", other_rows);
    scan_typed(cmp.stmt, "tttrtrttrttrrtt", other_rows);
    scan_typed(mndc.stmt, "tdrr", other_rows);
    scan_typed(count.stmt, "r", other_rows);

    sqlite3_bind_int64(insert_line.stmt, 1, run);
    sqlite3_bind_int64(insert_next_line.stmt, 1, run);
    for (int row = 0; row < kLinesAtOnce; ++row) sqlite3_bind_int64(insert_lines.stmt, row * 8 + 1, run);
    sqlite3_bind_int64(insert_no_line.stmt, 1, run);
    sqlite3_bind_int64(insert_vlr_k.stmt, 1, run);
    sqlite3_bind_int64(insert_concept.stmt, 1, run);
    sqlite3_bind_int64(insert_loan_inputs.stmt, 1, run);
    sqlite3_bind_int64(insert_run_inputs.stmt, 1, run);
    long side_rows = 0;
    payroll::LoanRow kept_loan;
    payroll::KeptLoanRow kept;
    const auto store_kept = [&] {
        if (kept.loans() == 0) return;
        const std::string& first_kept = kept.first_loan();
        const std::string& last_kept = kept.last_loan();
        sqlite3_bind_text(insert_loan_inputs.stmt, 2, first_kept.data(), static_cast<int>(first_kept.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert_loan_inputs.stmt, 3, last_kept.data(), static_cast<int>(last_kept.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert_loan_inputs.stmt, 4, static_cast<sqlite3_int64>(kept.loans()));
        sqlite3_bind_text(insert_loan_inputs.stmt, 5, kept.text().data(), static_cast<int>(kept.text().size()), SQLITE_STATIC);
        db.done(insert_loan_inputs.stmt);
        kept.clear();
        ++side_rows;
    };
    std::size_t next_no_line = 0, next_vlr_k = 0, next_rewritten = 0;
    std::vector<Loan> batch(kBatch);
    std::size_t next_lines = 0;
    bool more = true;
    for (sqlite3_stmt* page = first.stmt; more; page = after.stmt) {
        if (page == after.stmt) {
            const Loan& back = batch[kBatch - 1];
            sqlite3_bind_text(after.stmt, 1, back.key, static_cast<int>(std::strlen(back.key)), SQLITE_TRANSIENT);
            sqlite3_bind_int(after.stmt, 2, kBatch);
        } else {
            sqlite3_bind_int(first.stmt, 1, kBatch);
        }
        int filled = 0;
        while (sqlite3_step(page) == SQLITE_ROW) {
            Loan& l = batch[static_cast<std::size_t>(filled++)];
            // The types first: reading a value as another type may convert it in place.
            l.stored_as_written = sqlite3_column_type(page, 3) == SQLITE_FLOAT && sqlite3_column_type(page, 4) == SQLITE_FLOAT;
            for (int text : {1, 8, 9, 10}) l.stored_as_written = l.stored_as_written && sqlite3_column_type(page, text) != SQLITE_BLOB;
            take_text(page, 0, l.key);
            take_text(page, 1, l.employee);
            take_text(page, 2, l.type);
            l.amount = sqlite3_column_double(page, 3);
            l.k = sqlite3_column_double(page, 4);
            l.cant_1 = sqlite3_column_int(page, 5);
            l.cant_2 = sqlite3_column_int(page, 6);
            l.divisor = sqlite3_column_int(page, 7);
            l.fecha_k = take_date(page, 8);
            l.fecha_i = take_date(page, 9);
            take_text(page, 10, l.adjustment);
            l.numero = sqlite3_column_int(page, 11);
            l.valores = sqlite3_column_double(page, 12);
            l.tasa = sqlite3_column_double(page, 13);
            l.rowid = sqlite3_column_int64(page, 14);
            l.balances[0] = l.balances[1] = l.balances[2] = 0.0;
        }
        sqlite3_reset(page);
        more = filled == kBatch;
        if (filled == 0) break;
        sqlite3_bind_text(balances.stmt, 1, batch[0].key, -1, SQLITE_STATIC);
        sqlite3_bind_text(balances.stmt, 2, batch[static_cast<std::size_t>(filled - 1)].key, -1, SQLITE_STATIC);
        int at = 0;
        while (sqlite3_step(balances.stmt) == SQLITE_ROW) {
            const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(balances.stmt, 0));
            int loan = at;
            while (loan < filled && std::strcmp(batch[static_cast<std::size_t>(loan)].key, key) != 0) ++loan;
            if (loan == filled) continue;
            at = loan;
            const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(balances.stmt, 1));
            const int slot = kind[0] == 'o' ? 0 : kind[1] == 'n' ? 1 : 2;
            batch[static_cast<std::size_t>(at)].balances[slot] = sqlite3_column_double(balances.stmt, 2);
        }
        sqlite3_reset(balances.stmt);

        for (int i = 0; i < filled; ++i) {
            const Loan& l = batch[static_cast<std::size_t>(i)];
            ++loans;
            const LoanLines* own = reference.lines_of(l.key, next_lines);
            const double vlr_k = reference.vlr_k_after(l.key, l.k, next_vlr_k);
            const bool rewritten = reference.rewritten(l.key, next_rewritten);
            to_loan_row(l, kept_loan);
            if (kept.add(kept_loan, rewritten, vlr_k)) store_kept();
            // A rewrite that would store what the row holds is left out, as the run leaves it
            // out: only VLR_K differs from the row read.
            if (rewritten && !(l.stored_as_written && std::memcmp(&vlr_k, &l.k, sizeof vlr_k) == 0)) {
                char fecha_k[refhost::kIsoDateRoom], fecha_i[refhost::kIsoDateRoom];
                const std::string_view k = refhost::format_iso_date(l.fecha_k, fecha_k);
                const std::string_view f = refhost::format_iso_date(l.fecha_i, fecha_i);
                sqlite3_bind_text(update.stmt, 1, l.employee, -1, SQLITE_STATIC);
                sqlite3_bind_double(update.stmt, 2, l.amount);
                sqlite3_bind_double(update.stmt, 3, vlr_k);
                sqlite3_bind_int(update.stmt, 4, static_cast<int>(l.cant_1));
                sqlite3_bind_int(update.stmt, 5, static_cast<int>(l.cant_2));
                sqlite3_bind_int(update.stmt, 6, static_cast<int>(l.divisor));
                sqlite3_bind_text(update.stmt, 7, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
                sqlite3_bind_text(update.stmt, 8, f.data(), static_cast<int>(f.size()), SQLITE_STATIC);
                sqlite3_bind_text(update.stmt, 9, l.adjustment, -1, SQLITE_STATIC);
                sqlite3_bind_text(update.stmt, 10, l.key, -1, SQLITE_STATIC);
                sqlite3_bind_int64(update.stmt, 11, l.rowid);
                db.done(update.stmt);
                ++rewrites;
                if (std::memcmp(&vlr_k, &l.k, sizeof vlr_k) != 0) {
                    sqlite3_bind_text(insert_vlr_k.stmt, 2, l.key, -1, SQLITE_STATIC);
                    sqlite3_bind_double(insert_vlr_k.stmt, 3, l.k);
                    sqlite3_bind_double(insert_vlr_k.stmt, 4, vlr_k);
                    db.done(insert_vlr_k.stmt);
                    ++side_rows;
                }
            }
            if (const auto* no_line = Reference::row_of(reference.no_lines, l.key, next_no_line)) {
                sqlite3_bind_text(insert_no_line.stmt, 2, l.key, -1, SQLITE_STATIC);
                sqlite3_bind_text(insert_no_line.stmt, 3, no_line->second.data(), static_cast<int>(no_line->second.size()), SQLITE_STATIC);
                db.done(insert_no_line.stmt);
                ++side_rows;
            }
            if (!own) continue;
            for (std::size_t n = own->begin; n < own->end; ++n) {
                const payroll::PostedLine& line = reference.lines[n];
                ++entries;
                if (next_line++ == first_line) {
                    bind_line(insert_line.stmt, 1, l.key, l.employee, line);
                    sqlite3_bind_int64(insert_line.stmt, 9, first_line);
                    db.done(insert_line.stmt);
                    continue;
                }
                pending.push_back({l.key, l.employee, &line});
                if (pending.size() < kLinesAtOnce) continue;
                for (int row = 0; row < kLinesAtOnce; ++row) {
                    const PendingLine& p = pending[static_cast<std::size_t>(row)];
                    bind_line(insert_lines.stmt, row * 8 + 1, p.key, p.employee, *p.line);
                }
                db.done(insert_lines.stmt);
                pending.clear();
            }
        }
        // The batch's loans are read over by the next batch: the lines still kept land now.
        for (const PendingLine& p : pending) {
            bind_line(insert_next_line.stmt, 1, p.key, p.employee, *p.line);
            db.done(insert_next_line.stmt);
        }
        pending.clear();
    }
    store_kept();
    sqlite3_bind_text(insert_run_inputs.stmt, 2, reference.kept_run.data(), static_cast<int>(reference.kept_run.size()), SQLITE_STATIC);
    db.done(insert_run_inputs.stmt);
    ++side_rows;
    sqlite3_bind_int(concepts_before.stmt, 1, period.year);
    sqlite3_bind_int(concepts_before.stmt, 2, period.month);
    sqlite3_bind_text(concepts_before.stmt, 3, payroll::run_status_text(payroll::RunStatus::complete), -1, SQLITE_STATIC);
    scan_typed(concepts_before.stmt, "trr", other_rows);
    for (const auto& [code, totals] : reference.concepts) {
        sqlite3_bind_text(insert_concept.stmt, 2, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert_concept.stmt, 3, totals.entries);
        sqlite3_bind_double(insert_concept.stmt, 4, totals.total.value());
        const std::string remainder = payroll::remainder_text(totals.total);
        sqlite3_bind_text(insert_concept.stmt, 5, remainder.data(), static_cast<int>(remainder.size()), SQLITE_TRANSIENT);
        db.done(insert_concept.stmt);
        ++side_rows;
    }
    const std::string finished = payroll::utc_now();
    sqlite3_bind_text(finish_run.stmt, 1, finished.data(), static_cast<int>(finished.size()), SQLITE_STATIC);
    sqlite3_bind_int64(finish_run.stmt, 2, loans);
    sqlite3_bind_int64(finish_run.stmt, 3, entries);
    sqlite3_bind_int64(finish_run.stmt, 4, 0);
    sqlite3_bind_text(finish_run.stmt, 5, payroll::run_status_text(payroll::RunStatus::complete), -1, SQLITE_STATIC);
    sqlite3_bind_int64(finish_run.stmt, 6, first_line);
    sqlite3_bind_int64(finish_run.stmt, 7, next_line - 1);
    sqlite3_bind_int64(finish_run.stmt, 8, run);
    db.done(finish_run.stmt);
    db.exec("COMMIT");
    const double seconds = section.seconds();
    print_floor("min", loans, seconds,
                std::to_string(entries) + " lines, " + std::to_string(rewrites) + " loan rows rewritten, " + std::to_string(side_rows) +
                    " no-line, VLR_K, concept and kept-input rows, " + std::to_string(other_rows) + " input rows read");
    return 0;
}

} // namespace trelm::bench
