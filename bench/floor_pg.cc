// The floors on PostgreSQL: the database work of a run, straight on libpq, in one transaction.
// The same rows are read as the run reads (the write and period locks, the period's PCPR row,
// SETTINGS, CMP, every MNDC row, the count of loans, every MSP row in keyset batches of 1000
// with the batch's BALANCES rows), the same RUNS row written, the same loan rows rewritten, the
// same TAB_N lines inserted and the same rows stored beside them (RUN_NO_LINES for the loans
// that got no line, RUN_CONCEPTS, with the totals of the run in force read back as the run
// reads them, and what the loans were computed from: the RUN_LOAN_INPUTS rows, each once the
// loans it holds are read, and the RUN_INPUTS row, as the run in force stored them), on the
// run's own schema; every statement is prepared once.
//   roundtrip  each UPDATE and INSERT waits for its answer
//   pipeline   the same statements sent in libpq's pipeline mode, answers read every 256
//   copy       the lines, no-line and kept-input rows of each batch of loans by COPY; the rewritten rows
//              by COPY into a temporary table, then one UPDATE ... FROM it at the end
#include "floor_pg.h"
#include "measured_section.h"

#include <libpq-fe.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "payroll/period_run.h"

namespace trelm::bench {
namespace {

// A page with exactly this many rows makes the loan loop ask for another, so the LIMIT sent and
// the test for a full page must both come from this constant.
constexpr int kBatch = 1000;
constexpr int kPipelineDepth = 256;

// Lets unique_ptr free a PGresult with PQclear, so a result is released on each path, thrown
// errors included. Text from PQgetvalue points into the result and dies with it.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Owns one libpq connection and turns failures into exceptions. Outside pipeline mode, exec,
// prepare, run and copy each wait for their answer; once the mode is entered, only send and sync
// may be used, since libpq refuses the blocking calls there. Copying is deleted because the
// destructor closes the connection.
class Server {
  public:
    explicit Server(const std::string& target) : conn_(PQconnectdb(target.c_str())) {
        if (PQstatus(conn_) != CONNECTION_OK) fail("connect");
        // With three extra float digits a double's text reads back as the same double, so column
        // texts can be returned to the server without loss. The string holds four statements;
        // PQexec answers with the last result, or with the error at which it stopped.
        exec("SET standard_conforming_strings = on; SET extra_float_digits = 3; SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'");
    }
    ~Server() { PQfinish(conn_); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    PGconn* conn() const { return conn_; }
    // PQerrorMessage holds the connection's latest error, so this has to be called before another
    // libpq call replaces it.
    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(what + ": " + PQerrorMessage(conn_)); }

    Result exec(const char* sql) {
        Result r(PQexec(conn_, sql));
        check(r.get(), sql);
        return r;
    }
    // No parameter types are given, so the server infers each from its place in the statement;
    // that is why all values can be sent as text.
    void prepare(const char* name, const char* sql) { check(Result(PQprepare(conn_, name, sql, 0, nullptr)).get(), sql); }
    Result run(const char* name, const std::vector<const char*>& values) {
        Result r(PQexecPrepared(conn_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
        check(r.get(), name);
        return r;
    }
    // A null result counts as a fatal error. PGRES_COPY_IN is not accepted here, so copy tests its
    // opening answer itself, and a statement skipped after an earlier pipeline error fails too.
    void check(const PGresult* r, const std::string& what) const {
        const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_PIPELINE_SYNC) fail(what);
    }

    // Pipeline mode: sends, then reads every answer up to the sync.
    void send(const char* name, const std::vector<const char*>& values) {
        // libpq copies the values into its own buffer, so the caller's strings may go once this
        // returns. Success only means the statement was queued; a server error shows up at a later
        // sync.
        if (!PQsendQueryPrepared(conn_, name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0)) fail(name);
        // Bounds the answers left unread: the 256th statement since the last sync triggers the
        // next one. Its rows are dropped, which suits the INSERTs and UPDATEs sent this way.
        if (++unsynced_ >= kPipelineDepth) sync();
    }
    // Ends the pipeline's current stretch and answers the last result with rows in it.
    Result sync() {
        // The sync marks the end of a stretch and does not commit, because the transaction was
        // opened with an explicit BEGIN.
        if (!PQpipelineSync(conn_)) fail("sync");
        unsynced_ = 0;
        Result rows;
        for (;;) {
            Result r(PQgetResult(conn_));
            // In pipeline mode a null separates the results of one statement from the next, so it
            // cannot end the loop; only the sync result does.
            if (!r) continue; // the end of one statement's results
            check(r.get(), "pipeline");
            if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC) return rows;
            // INSERT and UPDATE answer COMMAND_OK and leave rows alone, so a SELECT sent last
            // still gets its rows back when writes were queued before it. Without a SELECT the
            // answer is an empty pointer.
            if (PQresultStatus(r.get()) == PGRES_TUPLES_OK) rows = std::move(r);
        }
    }

    void copy(const char* sql, const std::string& data) {
        Result start(PQexec(conn_, sql));
        // The server must be waiting for data before any is sent; another status means that the
        // COPY statement itself was refused.
        if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) fail(sql);
        if (PQputCopyData(conn_, data.data(), static_cast<int>(data.size())) != 1 || PQputCopyEnd(conn_, nullptr) != 1) fail(sql);
        // Bad rows are reported only after the end of the data, and the connection takes no new
        // command until PQgetResult has answered null.
        for (Result r(PQgetResult(conn_)); r; r.reset(PQgetResult(conn_))) check(r.get(), sql);
    }

  private:
    PGconn* conn_;
    int unsynced_ = 0;
};

// One row of msp. The string fields keep the server's own text and go back in the rewrite
// unchanged, while the numeric fields are parsed copies, filled inside the measured time.
struct Loan {
    std::string key, employee, type, adjustment, fecha_k, fecha_i;
    std::string amount, k, cant_1, cant_2, divisor; // as the server sent them
    double k_value = 0, valores = 0, tasa = 0, balances[3] = {0, 0, 0};
    long numero = 0;
};

// A RUN_LOAN_INPUTS row of the run in force, as it stored it.
struct KeptLoans {
    // The key in last decides when the row is stored: as soon as that loan has been read.
    std::string first, last, loans, inputs;
};

// Parses without regard to the locale. Empty text, which is also what PQgetvalue gives for a null,
// leaves the value at 0.
double number(const char* text) {
    double value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// A value as one field of COPY's text format.
void copy_field(std::string& out, const char* text, std::size_t size) {
    // Tab and newline separate fields and rows in COPY text, so they are written as a backslash
    // and a letter: a, tab, b becomes a, backslash, t, b. Doubling the backslash also keeps a
    // value of backslash and N from being read as null.
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
            out += '\\';
            out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
        } else {
            out += c;
        }
    }
}
void copy_field(std::string& out, const std::string& text) { copy_field(out, text.data(), text.size()); }
// Writes the shortest text that reads back as the same double, at most 24 characters, so 32 are
// enough. Digits, sign, point and exponent need no escaping.
void copy_number(std::string& out, double value) {
    char text[32];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

} // namespace

// Prepares and reads the kept rows untimed, then does the run's work in one transaction: locks,
// ids, loan pages with their writes, totals, COMMIT. An exception before COMMIT closes the
// connection, and the server rolls everything back. The reference must list its loans in the byte
// order in which the pages are read, because its searches only move forward.
int floor_pg(const std::string& target, const std::string& how, const payroll::Period& period, const std::string& codes,
             const Reference& reference) {
    // Later code tests only for copy and pipeline, so an unknown name would otherwise run as
    // roundtrip and be printed under the wrong label.
    if (how != "roundtrip" && how != "pipeline" && how != "copy") throw std::runtime_error("no PostgreSQL floor " + how);
    Server pg(target);
    const char* const columns = "SELECT n_prestamo, empleado, tipo, monto_t, vlr_k, cant_1, cant_2, divisor, fecha_k, fecha_i, ajuste, "
                                "glo_numero, glo_valores, glo_tasa FROM msp ";
    // Texts in byte order, as the run orders them.
    pg.prepare("first", (std::string(columns) + "ORDER BY n_prestamo COLLATE \"C\" LIMIT $1").c_str());
    // Strictly greater than the last key read, so no loan comes twice. The comparison and the
    // ORDER BY must use the same collation, or loans could be skipped or repeated at a page's
    // edge.
    pg.prepare("after", (std::string(columns) + "WHERE n_prestamo COLLATE \"C\" > $1 ORDER BY n_prestamo COLLATE \"C\" LIMIT $2").c_str());
    // Both ends are included: they are the first and last loan of the page. The order matches the
    // page's, which lets the rows be matched in one forward walk.
    pg.prepare("balances", "SELECT n_prestamo, kind, balance FROM balances WHERE n_prestamo COLLATE \"C\" >= $1 AND n_prestamo COLLATE \"C\" <= $2 "
                           "ORDER BY n_prestamo COLLATE \"C\", kind COLLATE \"C\"");
    // The key is the last parameter here but the first column in the COPY variant; the two value
    // lists are not interchangeable.
    pg.prepare("update", "UPDATE msp SET empleado = $1, monto_t = $2, vlr_k = $3, cant_1 = $4, cant_2 = $5, divisor = $6, fecha_k = $7, "
                         "fecha_i = $8, ajuste = $9 WHERE n_prestamo = $10");
    pg.prepare("line", "INSERT INTO tab_n (run_id, n_prestamo, line_no, empleado, concepto, valor, origen, factor, line_id) "
                       "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)");
    pg.prepare("pcpr", "SELECT f_inicial, f_final FROM pcpr WHERE ano = $1 AND mes = $2");
    pg.prepare("no_line", "INSERT INTO run_no_lines (run_id, n_prestamo, reason) VALUES ($1, $2, $3)");
    pg.prepare("concept", "INSERT INTO run_concepts (run_id, concepto, entries, total) VALUES ($1, $2, $3, $4)");
    // The status filter leaves out the row this transaction adds, which stays 'running' until the
    // end, so max finds the earlier run. With no such run max is null and no row matches.
    pg.prepare("concepts_before", "SELECT concepto, entries, total FROM run_concepts WHERE run_id = "
                                  "(SELECT max(run_id) FROM runs WHERE ano = $1 AND mes = $2 AND status = $3) ORDER BY concepto COLLATE \"C\"");

    // The RUN_LOAN_INPUTS rows of the run in force, read before the clock starts: the floor
    // stores the same rows under its own run (and its RUN_INPUTS row, the reference's).
    std::vector<KeptLoans> kept_loans;
    {
        const std::string year = std::to_string(period.year), month = std::to_string(period.month);
        const std::vector<const char*> values{year.c_str(), month.c_str(), payroll::run_status_text(payroll::RunStatus::complete)};
        const char* const in_force = "(SELECT max(run_id) FROM runs WHERE ano = $1 AND mes = $2 AND status = $3)";
        // Sent once and outside the clock, so it is not prepared. A period without a complete run
        // gives no rows, and then no kept rows are stored.
        Result rows(PQexecParams(pg.conn(),
                                 (std::string("SELECT first_loan, last_loan, loans, inputs FROM run_loan_inputs WHERE run_id = ") + in_force +
                                  " ORDER BY first_loan COLLATE \"C\"")
                                     .c_str(),
                                 3, nullptr, values.data(), nullptr, nullptr, 0));
        pg.check(rows.get(), "SELECT FROM run_loan_inputs");
        for (int r = 0; r < PQntuples(rows.get()); ++r)
            kept_loans.push_back({PQgetvalue(rows.get(), r, 0), PQgetvalue(rows.get(), r, 1), PQgetvalue(rows.get(), r, 2),
                                  PQgetvalue(rows.get(), r, 3)});
    }
    pg.prepare("kept_loans", "INSERT INTO run_loan_inputs (run_id, first_loan, last_loan, loans, inputs) VALUES ($1, $2, $3, $4, $5)");
    pg.prepare("kept_shared", "INSERT INTO run_inputs (run_id, inputs) VALUES ($1, $2)");

    // Connecting, preparing and reading the kept rows lie before this point and stay out of the
    // measured time.
    MeasuredSection section;
    long loans = 0, entries = 0, rewrites = 0, side_rows = 0;
    // The advisory locks below last until this transaction ends, so they need no release of their
    // own.
    pg.exec("BEGIN");
    // Keyed by the schema's hash, so work on another schema normally does not wait. The second
    // key, 0, is the write lock; the period lock uses the same first key.
    pg.exec("SELECT pg_advisory_xact_lock(hashtext(coalesce(current_schema(), '')), 0)");
    const std::string period_key = std::to_string(period.year * 100 + period.month);
    // March 2024 gives 2024 * 100 + 3 = 202403, which cannot meet the 0 of the write lock.
    pg.exec(("SELECT pg_advisory_xact_lock(hashtext(coalesce(current_schema(), '')), " + period_key + ")").c_str());
    // Reading the maximum and adding one relies on the write lock to keep two runs from taking the
    // same id; an empty table gives 1. The string copies the text before the temporary result is
    // freed at the end of the statement.
    const std::string run = PQgetvalue(pg.exec("SELECT coalesce(max(run_id), 0) + 1 FROM runs").get(), 0, 0);
    // Takes the higher of the last id in tab_n and the last id recorded in runs, so ids of lines
    // since removed are not used again: 500 in tab_n and 520 in runs give 521.
    const long long first_line =
        std::atoll(PQgetvalue(pg.exec("SELECT greatest(coalesce((SELECT max(line_id) FROM tab_n), 0), coalesce((SELECT max(last_line) FROM runs), 0)) + 1")
                                  .get(),
                              0, 0));
    long long next_line = first_line;
    const std::string year = std::to_string(period.year), month = std::to_string(period.month), started = payroll::utc_now();
    // The row starts as 'running' and is completed by the UPDATE just before COMMIT. The temporary
    // vector lives until the whole statement ends, long enough for the call.
    Result inserted(PQexecParams(pg.conn(), "INSERT INTO runs (run_id, ano, mes, codes, started, status) VALUES ($1, $2, $3, $4, $5, 'running')",
                                 5, nullptr, std::vector<const char*>{run.c_str(), year.c_str(), month.c_str(), codes.c_str(), started.c_str()}.data(),
                                 nullptr, nullptr, 0));
    pg.check(inserted.get(), "INSERT INTO runs");
    // The answers of this and the next four reads are dropped; the reads are made for the work
    // they cost.
    pg.run("pcpr", {year.c_str(), month.c_str()});
    pg.exec("SELECT name, setting_value FROM settings ORDER BY name COLLATE \"C\"");
    pg.exec("SELECT tipo, cpto_k, cpto_i, tasa_i, cpto_s, tasa_s, tptasa, sumaptos_i, ptos_i, cpto_im, sumaptos_im, ptos_im, tasa_im, "
            "origen_i, origen_im FROM cmp ORDER BY tipo COLLATE \"C\"");
    pg.exec("SELECT origen, fecha, valor_1, valor_2 FROM mndc");
    pg.exec("SELECT count(*) FROM msp");
    // Takes only the column names and types from msp, no rows. It must be created inside the
    // transaction, since ON COMMIT DROP would otherwise remove it at once.
    if (how == "copy")
        pg.exec("CREATE TEMP TABLE trelm_floor_msp ON COMMIT DROP AS SELECT n_prestamo, empleado, monto_t, vlr_k, cant_1, cant_2, divisor, "
                "fecha_k, fecha_i, ajuste FROM msp WITH NO DATA");
    const bool pipeline = how == "pipeline";
    // Comes after the blocking reads above, which libpq does not allow in this mode. Until the
    // mode is left, statements must go through send or query.
    if (pipeline && !PQenterPipelineMode(pg.conn())) pg.fail("pipeline mode");

    // The slots are reused for each page, so after a short page the tail still holds old loans;
    // loops must stop at filled.
    std::vector<Loan> batch(kBatch);
    // Places in the reference's lists and in kept_loans. Each moves only when its entry is used,
    // so one pass over the loans serves them all without searching back.
    std::size_t next_lines = 0, next_no_line = 0, next_rewritten = 0, next_kept = 0;
    std::string last_key, lines_copy, loans_copy, no_lines_copy, kept_copy;
    // Stores the next RUN_LOAN_INPUTS row.
    auto store_kept = [&](bool pipelined) {
        // The caller must know that a row is left, as nothing is checked here.
        const KeptLoans& row = kept_loans[next_kept++];
        ++side_rows;
        if (how == "copy") {
            kept_copy += run;
            for (const std::string* field : {&row.first, &row.last, &row.loans, &row.inputs}) {
                kept_copy += '\t';
                copy_field(kept_copy, *field);
            }
            kept_copy += '\n';
            return;
        }
        const std::vector<const char*> values{run.c_str(), row.first.c_str(), row.last.c_str(), row.loans.c_str(), row.inputs.c_str()};
        if (pipelined) pg.send("kept_loans", values);
        else pg.run("kept_loans", values);
    };
    const std::string batch_text = std::to_string(kBatch);
    // A short page ends the loop: 2500 loans come as 1000, 1000 and 500. With 2000 the second page
    // is still full, so a third is asked for, comes back empty and breaks out.
    for (bool more = true, first = true; more; first = false) {
        auto query = [&](const char* name, const std::vector<const char*>& values) {
            if (!pipeline) return pg.run(name, values);
            // The rows are needed at once, so the query is followed by a sync, which also reads
            // the answers of the writes still queued before it.
            if (!PQsendQueryPrepared(pg.conn(), name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0)) pg.fail(name);
            return pg.sync();
        };
        Result page = first ? query("first", {batch_text.c_str()}) : query("after", {last_key.c_str(), batch_text.c_str()});
        const int filled = page ? PQntuples(page.get()) : 0;
        more = filled == kBatch;
        if (filled == 0) break;
        for (int r = 0; r < filled; ++r) {
            Loan& l = batch[static_cast<std::size_t>(r)];
            auto text = [&](int c) { return PQgetvalue(page.get(), r, c); };
            l.key = text(0);
            l.employee = text(1);
            l.type = text(2);
            l.amount = text(3);
            l.k = text(4);
            l.k_value = number(text(4));
            l.cant_1 = text(5);
            l.cant_2 = text(6);
            l.divisor = text(7);
            l.fecha_k = text(8);
            l.fecha_i = text(9);
            l.adjustment = text(10);
            l.numero = static_cast<long>(number(text(11)));
            l.valores = number(text(12));
            l.tasa = number(text(13));
            // A loan without BALANCES rows would otherwise keep the amounts of the loan that had
            // this slot on the page before.
            l.balances[0] = l.balances[1] = l.balances[2] = 0;
        }
        last_key = batch[static_cast<std::size_t>(filled - 1)].key;
        Result balances = query("balances", {batch[0].key.c_str(), last_key.c_str()});
        for (int r = 0, at = 0; balances && r < PQntuples(balances.get()); ++r) {
            const char* key = PQgetvalue(balances.get(), r, 0);
            // The search starts at the last loan matched, not after it, because a loan can have
            // several rows, one for each kind.
            int loan = at;
            while (loan < filled && batch[static_cast<std::size_t>(loan)].key != key) ++loan;
            // A key not on the page is passed over and at stays put, so the rows after it can
            // still find their loans.
            if (loan == filled) continue;
            at = loan;
            const char* kind = PQgetvalue(balances.get(), r, 1);
            // The slot follows from the first two letters of kind: a first letter o gives 0,
            // otherwise a second letter n gives 1, and the rest 2.
            batch[static_cast<std::size_t>(loan)].balances[kind[0] == 'o' ? 0 : kind[1] == 'n' ? 1 : 2] = number(PQgetvalue(balances.get(), r, 2));
        }

        lines_copy.clear();
        for (int i = 0; i < filled; ++i) {
            const Loan& l = batch[static_cast<std::size_t>(i)];
            ++loans;
            // Each loan must be asked for once and in order, since a match moves the cursor on.
            // The answer is kept for later because the loan's other rows are written first.
            const LoanLines* own = reference.lines_of(l.key, next_lines);
            if (reference.rewritten(l.key, next_rewritten)) {
                ++rewrites;
                if (how == "copy") {
                    // The order must be that of the columns in the COPY into trelm_floor_msp
                    // below, key first.
                    for (const std::string* field : {&l.key, &l.employee, &l.amount, &l.k, &l.cant_1, &l.cant_2, &l.divisor, &l.fecha_k,
                                                     &l.fecha_i, &l.adjustment}) {
                        if (field != &l.key) loans_copy += '\t';
                        copy_field(loans_copy, *field);
                    }
                    loans_copy += '\n';
                } else {
                    const std::vector<const char*> values{l.employee.c_str(), l.amount.c_str(), l.k.c_str(), l.cant_1.c_str(), l.cant_2.c_str(),
                                                          l.divisor.c_str(), l.fecha_k.c_str(), l.fecha_i.c_str(), l.adjustment.c_str(), l.key.c_str()};
                    if (pipeline) pg.send("update", values);
                    else pg.run("update", values);
                }
            }
            if (const auto* no_line = Reference::row_of(reference.no_lines, l.key, next_no_line)) {
                ++side_rows;
                if (how == "copy") {
                    no_lines_copy += run;
                    no_lines_copy += '\t';
                    copy_field(no_lines_copy, l.key);
                    no_lines_copy += '\t';
                    copy_field(no_lines_copy, no_line->second);
                    no_lines_copy += '\n';
                } else {
                    const std::vector<const char*> values{run.c_str(), l.key.c_str(), no_line->second.c_str()};
                    if (pipeline) pg.send("no_line", values);
                    else pg.run("no_line", values);
                }
            }
            // A row that covers A1 to A5 is stored when A5 is reached. If that last loan is gone,
            // the row and those behind it wait for the loop after the pages.
            if (next_kept < kept_loans.size() && kept_loans[next_kept].last == l.key) store_kept(pipeline);
            // Stands after the no-line and kept rows, which a loan without lines may still need.
            if (!own) continue;
            for (std::size_t n = own->begin; n < own->end; ++n) {
                const payroll::PostedLine& line = reference.lines[n];
                ++entries;
                // Ids are handed out here and not by the server, so they run without gaps in the
                // order the lines are written.
                const std::string line_id = std::to_string(next_line++);
                if (how == "copy") {
                    lines_copy += line_id;
                    lines_copy += '\t';
                    lines_copy += run;
                    lines_copy += '\t';
                    copy_field(lines_copy, l.key);
                    lines_copy += '\t';
                    lines_copy += std::to_string(line.line_no);
                    lines_copy += '\t';
                    copy_field(lines_copy, l.employee);
                    lines_copy += '\t';
                    copy_field(lines_copy, line.concepto);
                    lines_copy += '\t';
                    copy_number(lines_copy, line.valor);
                    lines_copy += '\t';
                    copy_field(lines_copy, line.origen);
                    lines_copy += '\t';
                    copy_number(lines_copy, line.factor);
                    lines_copy += '\n';
                    continue;
                }
                // One byte is held back from to_chars for the closing zero that libpq needs to
                // find the end of a text value.
                char valor[32], factor[32];
                *std::to_chars(valor, valor + sizeof valor - 1, line.valor).ptr = '\0';
                *std::to_chars(factor, factor + sizeof factor - 1, line.factor).ptr = '\0';
                const std::string line_no = std::to_string(line.line_no);
                const std::vector<const char*> values{run.c_str(), l.key.c_str(), line_no.c_str(), l.employee.c_str(), line.concepto.c_str(),
                                                      valor, line.origen.c_str(), factor, line_id.c_str()};
                if (pipeline) pg.send("line", values);
                else pg.run("line", values);
            }
        }
        if (how == "copy") {
            // Empty buffers are skipped, which saves a round trip. Sending per page keeps the
            // buffers from growing with the whole table.
            if (!lines_copy.empty())
                pg.copy("COPY tab_n (line_id, run_id, n_prestamo, line_no, empleado, concepto, valor, origen, factor) FROM STDIN", lines_copy);
            if (!loans_copy.empty())
                pg.copy("COPY trelm_floor_msp (n_prestamo, empleado, monto_t, vlr_k, cant_1, cant_2, divisor, fecha_k, fecha_i, ajuste) FROM STDIN",
                        loans_copy);
            if (!no_lines_copy.empty()) pg.copy("COPY run_no_lines (run_id, n_prestamo, reason) FROM STDIN", no_lines_copy);
            if (!kept_copy.empty()) pg.copy("COPY run_loan_inputs (run_id, first_loan, last_loan, loans, inputs) FROM STDIN", kept_copy);
            loans_copy.clear();
            no_lines_copy.clear();
            kept_copy.clear();
        }
    }
    // Rows of loans no longer there (none when the loans are those the run in force read).
    while (next_kept < kept_loans.size()) store_kept(pipeline);
    // Each page has already sent its own kept rows, so only those added by the loop just above are
    // left here.
    if (how == "copy" && !kept_copy.empty())
        pg.copy("COPY run_loan_inputs (run_id, first_loan, last_loan, loans, inputs) FROM STDIN", kept_copy);
    if (pipeline) {
        // Up to 255 writes may still be unanswered. Their errors surface here, and libpq refuses
        // to leave pipeline mode while results are pending.
        pg.sync();
        if (!PQexitPipelineMode(pg.conn())) pg.fail("pipeline mode");
    }
    // Runs once all pages are loaded, so every rewritten loan is changed by a single joined
    // statement instead of one per loan.
    if (how == "copy")
        pg.exec("UPDATE msp SET empleado = t.empleado, monto_t = t.monto_t, vlr_k = t.vlr_k, cant_1 = t.cant_1, cant_2 = t.cant_2, "
                "divisor = t.divisor, fecha_k = t.fecha_k, fecha_i = t.fecha_i, ajuste = t.ajuste FROM trelm_floor_msp t "
                "WHERE msp.n_prestamo = t.n_prestamo");
    // Pipeline mode is over, so from here on all three ways do the same work with blocking calls.
    pg.run("kept_shared", {run.c_str(), reference.kept_run.c_str()});
    ++side_rows;
    pg.run("concepts_before", {year.c_str(), month.c_str(), payroll::run_status_text(payroll::RunStatus::complete)});
    for (const auto& [code, totals] : reference.concepts) {
        const std::string count = std::to_string(totals.entries);
        char total[32];
        *std::to_chars(total, total + sizeof total - 1, totals.total.value()).ptr = '\0';
        pg.run("concept", {run.c_str(), code.c_str(), count.c_str(), total});
        ++side_rows;
    }
    const std::string finished = payroll::utc_now(), loans_text = std::to_string(loans), entries_text = std::to_string(entries);
    // With no lines written the last id is one below the first, such as 521 and 520, so the next
    // run again starts at 521.
    const std::string first_text = std::to_string(first_line), last_text = std::to_string(next_line - 1);
    // The run id is the fourth parameter, in the WHERE clause, and the line ids are the fifth and
    // sixth; the vector must keep that order.
    Result done(PQexecParams(pg.conn(),
                             "UPDATE runs SET finished = $1, loans = $2, entries = $3, prompts = 0, status = 'complete', first_line = $5, "
                             "last_line = $6 WHERE run_id = $4",
                             6, nullptr,
                             std::vector<const char*>{finished.c_str(), loans_text.c_str(), entries_text.c_str(), run.c_str(), first_text.c_str(),
                                                      last_text.c_str()}
                                 .data(),
                             nullptr, nullptr, 0));
    pg.check(done.get(), "UPDATE runs");
    pg.exec("COMMIT");
    // Read after COMMIT, so the time includes making the transaction durable but not closing the
    // connection.
    const double seconds = section.seconds();
    // side_rows adds up the no-line, kept-loan and concept rows and the one RUN_INPUTS row: 12,
    // 30, 8 and 1 print as 51.
    print_floor("pg-" + how, loans, seconds,
                std::to_string(entries) + " lines, " + std::to_string(rewrites) + " loan rows rewritten, " + std::to_string(side_rows) +
                    " no-line, concept and kept-input rows");
    return 0;
}

} // namespace trelm::bench
