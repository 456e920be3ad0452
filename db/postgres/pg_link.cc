#include "db/postgres/pg_link.h"

#include <cstring>

#include "base/error.h"
#include "db/pg_target.h"

namespace trelm::db {
namespace {

// The SQLSTATEs of a connection that the server ended (administrator command, crash,
// shutdown); class 08 is the client's own "connection exception".
bool is_connection_gone(const char* state) {
    if (state == nullptr) return false;
    return std::strncmp(state, "08", 2) == 0 || std::strcmp(state, "57P01") == 0 || std::strcmp(state, "57P02") == 0 ||
           std::strcmp(state, "57P03") == 0;
}

// text on one line: its line breaks become "; ", trailing blanks go.
std::string one_line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, "; ");
    return text;
}

// A transaction that the server cannot keep consistent with what other clients committed beside
// it (serialization_failure, deadlock_detected): doing it again is the remedy.
bool serialization_failed(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
}

} // namespace

PgLink::PgLink(PGconn* conn, std::string shown, std::string secret) : conn_(conn), shown_(std::move(shown)), secret_(std::move(secret)) {}

PgLink::~PgLink() { PQfinish(conn_); }

void PgLink::claim(PgRowStream* stream) {
    if (streaming_ != nullptr && streaming_ != stream) {
        PgRowStream* other = streaming_;
        other->buffer_rest();
        streaming_ = nullptr;
    }
    if (stream != nullptr) streaming_ = stream;
}

void PgLink::release(PgRowStream* stream) noexcept {
    if (streaming_ == stream) streaming_ = nullptr;
}

PgResult PgLink::exec(const std::string& sql) {
    claim();
    PgResult result(PQexec(conn_, sql.c_str()));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result.get(), sql);
    return result;
}

bool PgLink::gone(const PGresult* result) const {
    return lost() || is_connection_gone(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr);
}

bool PgLink::in_transaction() const {
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

std::string PgLink::error_text(const PGresult* result) const {
    std::string text;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (primary != nullptr) {
        text = primary;
        if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL)) text += std::string(" (") + detail + ")";
    } else {
        // A failure of the client library itself: its own text says what happened.
        const char* message = result ? PQresultErrorMessage(result) : "";
        text = message != nullptr && *message ? message : PQerrorMessage(conn_);
    }
    text = one_line(text);
    if (text.empty()) text = "no reason given";
    return scrub_secret(text, secret_);
}

void PgLink::fail(const PGresult* result, std::string_view sql) const {
    const std::string text = error_text(result);
    if (gone(result))
        throw base::Error(base::ErrorKind::database, shown_ + ": the connection to the database server was lost (" + text +
                                                         "); the server rolls back whatever it had not committed");
    std::string message = shown_ + ": " + text;
    if (!sql.empty()) message += " (in: " + scrub_secret(std::string(sql), secret_) + ")";
    if (serialization_failed(result))
        message += "; another client changed the rows that this transaction works on since it began, so the server "
                   "rolls it back and nothing of it is written: run it again";
    throw base::Error(base::ErrorKind::database, message);
}

bool PgLink::lock_timed_out(const PGresult* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state != nullptr && std::strcmp(state, "55P03") == 0; // lock_not_available
}

std::string PgLink::next_statement_name() { return "trelm_" + std::to_string(++statements_); }

void PgLink::forget_statement(const std::string& name) noexcept {
    try {
        // DEALLOCATE cannot run while rows arrive or in a failed transaction; it waits then.
        const PGTransactionStatusType status = PQtransactionStatus(conn_);
        if (streaming_ != nullptr || (status != PQTRANS_IDLE && status != PQTRANS_INTRANS)) {
            forgotten_.push_back(name);
            return;
        }
        PgResult result(PQexec(conn_, ("DEALLOCATE " + name).c_str()));
    } catch (...) {
        // Out of memory: the statement stays prepared until the connection closes.
    }
}

void PgLink::deallocate_forgotten() {
    if (forgotten_.empty() || lost() || PQtransactionStatus(conn_) == PQTRANS_INERROR) return;
    std::string sql;
    for (const std::string& name : forgotten_) sql += "DEALLOCATE " + name + ";";
    forgotten_.clear();
    exec(sql);
}

} // namespace trelm::db
