/*
 * Builds the in-memory database for one fuzz input. The constructor opens the connection, creates
 * the table if the image has one, and sends each row either through the reference host's helper or
 * through a raw INSERT that can store types the helper is not given. A failure on the way prints a
 * message and aborts, so a constructed object holds an open connection.
 */
#include "fuzz/image_db.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "refhost/iso_date.h"
#include "refhost/sqlite_mndc.h"

namespace trelm::fuzz {
namespace {

// db may be null: sqlite3_open leaves no handle when it cannot allocate one.
[[noreturn]] void harness_failure(sqlite3* db, const char* what) {
    std::fprintf(stderr, "trelm_fuzz: cannot build the MNDC database: %s: %s\n", what,
                 db != nullptr ? sqlite3_errmsg(db) : "no connection");
    std::abort();
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

void bind_text(sqlite3_stmt* stmt, int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since the text may be a temporary, such as the
    // formatted date, that is gone before sqlite3_step runs.
    sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Stores a row with the types the image asks for, bypassing the helper's checks; a NaN value
// is bound as it is, and SQLite keeps it as NULL.
void insert_raw(sqlite3* db, const ImageRow& row) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO MNDC (ORIGEN, FECHA, VALOR_1, VALOR_2) VALUES (?1, ?2, ?3, ?4)", -1, &raw,
                           nullptr) != SQLITE_OK) {
        harness_failure(db, "prepare INSERT");
    }
    std::unique_ptr<sqlite3_stmt, StatementDeleter> stmt(raw);
    bind_text(raw, 1, row.origin);
    switch (row.form) {
    case RowForm::null_date:
        sqlite3_bind_null(raw, 2);
        break;
    case RowForm::text_date:
        bind_text(raw, 2, row.origin);
        break;
    // Also reached by text_value rows and by well-formed rows sent here for a NaN, so their date
    // is still a real one.
    default:
        bind_text(raw, 2, refhost::format_iso_date(row.fecha));
        break;
    }
    sqlite3_bind_double(raw, 3, row.valor_1);
    if (row.form == RowForm::text_value) {
        bind_text(raw, 4, row.origin);
    } else {
        sqlite3_bind_double(raw, 4, row.valor_2);
    }
    if (sqlite3_step(raw) != SQLITE_DONE) {
        harness_failure(db, "INSERT INTO MNDC");
    }
}

} // namespace

ImageDb::ImageDb(const HostImage& image) {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
        harness_failure(db_, "open :memory:");
    }
    // The connection stays open and empty, so a statement on MNDC fails in SQLite.
    if (!image.mndc_table) {
        return;
    }
    try {
        refhost::create_mndc_table(db_);
        for (const ImageRow& row : image.rows) {
            const bool helper_takes_it =
                row.form == RowForm::well_formed && !std::isnan(row.valor_1) && !std::isnan(row.valor_2);
            if (helper_takes_it) {
                refhost::insert_mndc_row(db_, row.origin, row.fecha, row.valor_1, row.valor_2);
            } else {
                insert_raw(db_, row);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trelm_fuzz: cannot build the MNDC database: %s\n", e.what());
        std::abort();
    }
}

// Statements still open on the connection do not make sqlite3_close_v2 fail; SQLite then delays
// the release until they are finalized.
ImageDb::~ImageDb() { sqlite3_close_v2(db_); }

} // namespace trelm::fuzz
