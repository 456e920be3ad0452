#include "store/pg_index.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "refhost/iso_date.h"
#include "refhost/mndc_columns.h"

namespace trelm::store {
namespace {

using db::PgResult;

// Type Oids of the built-in types that MNDC's columns may have (the server's pg_type.h).
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kOid = 26, kUnknown = 705, kFloat4 = 700, kFloat8 = 701, kBpchar = 1042,
              kVarchar = 1043, kDate = 1082, kNumeric = 1700;

bool is_number_type(Oid type) {
    return type == kInt2 || type == kInt4 || type == kInt8 || type == kOid || type == kFloat4 || type == kFloat8 || type == kNumeric;
}
bool is_text_type(Oid type) { return type == kText || type == kVarchar || type == kBpchar || type == kUnknown; }

using Columns = refhost::MndcColumns;

// The column positions of result, by name (the first of a name); false with error naming the
// column that is missing.
bool find_columns(const PGresult* result, Columns& cols, std::string& error) {
    for (int i = 0; i < PQnfields(result); ++i) {
        cols.note(PQfname(result, i), i);
    }
    return cols.complete(error);
}

class PgCursor final : public refhost::IndexCursor {
  public:
    PgCursor(PgResult result, Columns cols) : result_(std::move(result)), cols_(cols) {}

    bool next(MNDC_Record& row, std::string& error) override {
        error.clear();
        if (!result_ || next_ >= PQntuples(result_.get())) {
            result_.reset();
            return false;
        }
        // Converted into a copy first: a value that does not convert leaves row as it was.
        MNDC_Record filled = row;
        if (!read_row(next_++, filled, error)) {
            result_.reset();
            bad_row_ = true;
            return false;
        }
        row = filled;
        return true;
    }

    bool failed_on_bad_row() const override { return bad_row_; }

  private:
    std::string_view text(int r, int c) const {
        return {PQgetvalue(result_.get(), r, c), static_cast<std::size_t>(PQgetlength(result_.get(), r, c))};
    }

    // The field as SQL would write it in a message: NULL, a number, or a quoted text.
    std::string shown(int r, int c) const {
        if (PQgetisnull(result_.get(), r, c)) return "NULL";
        if (is_number_type(PQftype(result_.get(), c))) return std::string(text(r, c));
        return "'" + std::string(text(r, c)) + "'";
    }

    std::string bad_value(int r, int c, const char* name, const char* wanted) const {
        return "MNDC column " + std::string(name) + " holds " + shown(r, c) + ", which is not " + wanted;
    }

    // A REAL field: a number as it is, a text only when it is a whole decimal number.
    bool read_real(int r, int c, const char* name, REAL& out, std::string& error) const {
        const Oid type = PQftype(result_.get(), c);
        if (!PQgetisnull(result_.get(), r, c) && (is_number_type(type) || is_text_type(type))) {
            const std::string_view field = text(r, c);
            double value = 0.0;
            const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
            if (!field.empty() && ec == std::errc() && end == field.data() + field.size()) {
                out = value;
                if (std::isfinite(value)) return true;
                // 'NaN' and 'Infinity' read as such: refused, naming the row.
                error = "MNDC row ORIGEN " + shown(r, cols_.origen) + ", FECHA " + shown(r, cols_.fecha) + ": column " + name + " holds " +
                        shown(r, c) + ", which is not a finite number";
                return false;
            }
        }
        error = bad_value(r, c, name, "a number");
        return false;
    }

    bool read_row(int r, MNDC_Record& row, std::string& error) const {
        const Oid date_type = PQftype(result_.get(), cols_.fecha);
        std::optional<DATE> date;
        if (!PQgetisnull(result_.get(), r, cols_.fecha) && (is_text_type(date_type) || date_type == kDate))
            date = refhost::parse_host_date(text(r, cols_.fecha));
        if (!date) {
            error = bad_value(r, cols_.fecha, "FECHA", "a date YYYY-MM-DD (year 0 to 65535, month and day 0 to 255)");
            return false;
        }
        REAL v1 = 0.0;
        REAL v2 = 0.0;
        if (!read_real(r, cols_.valor_1, "VALOR_1", v1, error) || !read_real(r, cols_.valor_2, "VALOR_2", v2, error)) return false;
        row.FECHA = *date;
        row.VALOR_1 = v1;
        row.VALOR_2 = v2;
        // The origin is a text of the record's capacity; NULL reads as the empty text.
        refhost::assign_text(row.ORIGEN, PQgetisnull(result_.get(), r, cols_.origen) ? std::string_view() : text(r, cols_.origen));
        return true;
    }

    PgResult result_; // null once the result is done or a read failed
    Columns cols_;
    int next_ = 0;
    bool bad_row_ = false; // the read that failed found a value that does not convert
};

} // namespace

std::unique_ptr<refhost::IndexCursor> PgIndex::run(const std::string& statement, std::string& error) {
    error.clear();
    if (statement.find('\0') != std::string::npos) {
        error = "the statement holds a NUL byte";
        return nullptr;
    }
    try {
        link_->claim();
        const char* conforming = PQparameterStatus(link_->conn(), "standard_conforming_strings");
        if (conforming == nullptr || std::string_view(conforming) != "on") {
            error = "standard_conforming_strings is not on for this connection, so a quoted text could read otherwise "
                    "than it was written; the statement is not run";
            return nullptr;
        }
        // Whatever the statement does is undone at once: it may only read, and a failure of
        // it must not end the transaction around it.
        const bool nested = link_->in_transaction();
        PgResult guard(
            PQexec(link_->conn(), nested ? "SAVEPOINT trelm_mndc; SET LOCAL transaction_read_only = on" : "BEGIN TRANSACTION READ ONLY"));
        if (!guard || PQresultStatus(guard.get()) != PGRES_COMMAND_OK) {
            error = link_->error_text(guard.get());
            return nullptr;
        }
        PgResult result(PQexecParams(link_->conn(), statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
        PgResult undo(PQexec(link_->conn(), nested ? "ROLLBACK TO SAVEPOINT trelm_mndc; RELEASE SAVEPOINT trelm_mndc" : "ROLLBACK"));
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            error = link_->error_text(result.get());
            return nullptr;
        }
        if (!undo || PQresultStatus(undo.get()) != PGRES_COMMAND_OK) {
            error = link_->error_text(undo.get());
            return nullptr;
        }
        Columns cols;
        if (!find_columns(result.get(), cols, error)) return nullptr;
        return std::make_unique<PgCursor>(std::move(result), cols);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
}

} // namespace trelm::store
