/*
 * Creates the MNDC table and adds rows to it through SQLite, turning a refusal into a
 * std::runtime_error with SQLite's text. insert_mndc_row is a MndcRowWriter that lives for one
 * row. The writer prepares its INSERT at the first add and resets and rebinds it for later rows,
 * so the connection must outlive the writer.
 */
#include "refhost/sqlite_mndc.h"

#include <sqlite3.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "refhost/iso_date.h"

namespace trelm::refhost {
namespace {

std::string row_name(std::string_view origin, DATE date) {
    return "MNDC row (ORIGEN '" + std::string(origin) + "', FECHA " + format_iso_date(date) + ")";
}

} // namespace

void create_mndc_table(sqlite3* db) {
    // One transaction: the table is there with its index, or not at all.
    static const char* const kSchema = "BEGIN;"
                                       "CREATE TABLE MNDC (ORIGEN TEXT, FECHA TEXT, VALOR_1 REAL, VALOR_2 REAL);"
                                       "CREATE INDEX MNDC_ORIGEN_FECHA ON MNDC (ORIGEN, FECHA);"
                                       "COMMIT;";
    char* message = nullptr;
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases it and before the ROLLBACK can replace
        // the connection's own error message.
        std::string why = message != nullptr ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        // sqlite3_exec stops at the first statement that fails, so after a failed CREATE the
        // COMMIT has not run and the transaction is still open.
        if (!sqlite3_get_autocommit(db)) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        throw std::runtime_error("cannot create the MNDC table: " + why);
    }
}

void insert_mndc_row(sqlite3* db, std::string_view origin, DATE date, double valor_1, double valor_2) {
    MndcRowWriter(db).add(origin, date, valor_1, valor_2);
}

MndcRowWriter::~MndcRowWriter() { sqlite3_finalize(statement_); }

void MndcRowWriter::add(std::string_view origin, DATE date, double valor_1, double valor_2) {
    // Checked before the statement is touched. If both values are NaN, the message names VALOR_1.
    if (std::isnan(valor_1) || std::isnan(valor_2)) {
        throw std::runtime_error("cannot store " + row_name(origin, date) + ": " + (std::isnan(valor_1) ? "VALOR_1" : "VALOR_2") +
                                 " is NaN, which SQLite would store as NULL");
    }
    if (statement_ == nullptr && sqlite3_prepare_v2(db_, "INSERT INTO MNDC (ORIGEN, FECHA, VALOR_1, VALOR_2) VALUES (?1, ?2, ?3, ?4)", -1,
                                                    &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        throw std::runtime_error("cannot store " + row_name(origin, date) + ": " + sqlite3_errmsg(db_));
    }
    // A statement that was stepped refuses new bindings until it is reset. The result is ignored
    // because it repeats the error of the previous step, which add already threw.
    sqlite3_reset(statement_);
    const std::string fecha = format_iso_date(date);
    // A null pointer would bind NULL; the empty origin is a text like any other.
    const char* origin_text = origin.empty() ? "" : origin.data();
    const bool bound = sqlite3_bind_text64(statement_, 1, origin_text, origin.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK &&
                       sqlite3_bind_text64(statement_, 2, fecha.data(), fecha.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK &&
                       sqlite3_bind_double(statement_, 3, valor_1) == SQLITE_OK && sqlite3_bind_double(statement_, 4, valor_2) == SQLITE_OK;
    // An INSERT without RETURNING gives no rows, so SQLITE_DONE is the one answer that means
    // stored.
    if (!bound || sqlite3_step(statement_) != SQLITE_DONE) {
        throw std::runtime_error("cannot store " + row_name(origin, date) + ": " + sqlite3_errmsg(db_));
    }
}

} // namespace trelm::refhost
