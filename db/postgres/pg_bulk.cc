#include "db/postgres/pg_bulk.h"

#include <charconv>
#include <cmath>

#include "base/error.h"
#include "db/column_type.h"
#include "db/row_not_written.h"

namespace trelm::db {
namespace {

// Rows are sent once this many bytes of them are kept.
constexpr std::size_t kSendAt = 1 << 20;

std::string joined(const std::vector<std::string>& names, const char* before = "") {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : ", ") + std::string(before) + name;
    return out;
}

// The rows kept in COPY's text format: values separated by tabs, rows ended by a newline,
// a backslash, tab, newline or carriage return in a text escaped.
class CopyRows {
  public:
    void integer(std::int64_t value) {
        separate();
        char text[24];
        data_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
    }
    void real(double value) {
        separate();
        if (std::isnan(value))
            data_ += "NaN";
        else if (std::isinf(value))
            data_ += value > 0 ? "Infinity" : "-Infinity";
        else {
            char text[32];
            data_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
        }
    }
    void text(std::string_view value) {
        if (value.find('\0') != std::string_view::npos)
            throw base::Error(base::ErrorKind::database, "the text holds a NUL byte, which PostgreSQL cannot store");
        separate();
        for (char c : value) {
            switch (c) {
            case '\\': data_ += "\\\\"; break;
            case '\t': data_ += "\\t"; break;
            case '\n': data_ += "\\n"; break;
            case '\r': data_ += "\\r"; break;
            default: data_ += c;
            }
        }
    }
    void end_row() {
        data_ += '\n';
        first_ = true;
        ++rows_;
    }
    bool full() const { return data_.size() >= kSendAt; }
    bool empty() const { return rows_ == 0; }
    std::size_t rows() const { return rows_; }

    // Sends the rows kept by copy (a COPY ... FROM STDIN statement) and forgets them.
    void send(PgLink& link, const std::string& copy) {
        link.claim();
        PgResult start(PQexec(link.conn(), copy.c_str()));
        if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) link.fail(start.get(), copy);
        const bool sent =
            PQputCopyData(link.conn(), data_.data(), static_cast<int>(data_.size())) == 1 && PQputCopyEnd(link.conn(), nullptr) == 1;
        // The server's answer ends the copy either way; the first failure is the one to tell.
        PgResult failure;
        while (PgResult result{PQgetResult(link.conn())}) {
            if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !failure) failure = std::move(result);
        }
        if (failure || !sent) link.fail(failure.get(), copy);
        data_.clear();
        rows_ = 0;
        first_ = true;
    }

  private:
    void separate() {
        if (!first_) data_ += '\t';
        first_ = false;
    }

    std::string data_;
    std::size_t rows_ = 0;
    bool first_ = true;
};

class PgInsertRows final : public RowWriter {
  public:
    PgInsertRows(std::shared_ptr<PgLink> link, std::string copy) : link_(std::move(link)), copy_(std::move(copy)) {}

    void integer(std::int64_t value) override { rows_.integer(value); }
    void real(double value) override { rows_.real(value); }
    void text(std::string_view value) override { rows_.text(value); }
    void end_row() override { rows_.end_row(); }
    bool due() const override { return rows_.full(); }
    void flush() override {
        if (!rows_.empty()) rows_.send(*link_, copy_);
    }

  private:
    std::shared_ptr<PgLink> link_;
    std::string copy_;
    CopyRows rows_;
};

class PgUpdateRows final : public RowWriter {
  public:
    PgUpdateRows(std::shared_ptr<PgLink> link, std::string table, const std::vector<std::string>& columns,
                 const std::vector<std::string>& keys)
        : link_(std::move(link)), table_(std::move(table)), key_column_(keys.at(0)) {
        const std::string scratch = link_->next_statement_name() + "_rows";
        std::vector<std::string> all = columns;
        all.insert(all.end(), keys.begin(), keys.end());
        link_->exec("CREATE TEMPORARY TABLE " + scratch + " ON COMMIT DROP AS SELECT " + joined(all) + ", 0::bigint AS trelm_seq FROM " +
                    table_ + " WITH NO DATA");
        copy_ = "COPY " + scratch + " (" + joined(all) + ", trelm_seq) FROM STDIN";
        std::string set, on;
        for (const std::string& column : columns) set += (set.empty() ? "" : ", ") + column + " = latest." + column;
        for (const std::string& key : keys) on += (on.empty() ? "" : " AND ") + table_ + "." + key + " = latest." + key;
        // The latest row given for each key, the rows it updated, and the first key that
        // updated none.
        update_ = "WITH latest AS (SELECT DISTINCT ON (" + joined(keys) + ") * FROM " + scratch + " ORDER BY " + joined(keys) +
                  ", trelm_seq DESC), done AS (UPDATE " + table_ + " SET " + set + " FROM latest WHERE " + on + " RETURNING " +
                  joined(keys, (table_ + ".").c_str()) + ") SELECT latest." + key_column_ +
                  " FROM latest WHERE NOT EXISTS (SELECT 1 FROM done WHERE " + on_done(keys) + ") LIMIT 1";
        clear_ = "TRUNCATE " + scratch;
        list_ = "SELECT trelm_seq, " + key_column_ + " FROM " + scratch + " ORDER BY trelm_seq";
        one_ = "UPDATE " + table_ + " SET " + set + " FROM " + scratch + " latest WHERE latest.trelm_seq = $1 AND " + on;
    }

    void integer(std::int64_t value) override { rows_.integer(value); }
    void real(double value) override { rows_.real(value); }
    void text(std::string_view value) override { rows_.text(value); }
    // Rows are copied into the temporary table as they fill a message; the table's own rows
    // are set only at flush(), by one statement for all of them, so the client keeps little and
    // the server joins the table once.
    void end_row() override {
        rows_.integer(++seq_);
        rows_.end_row();
        if (rows_.full()) send();
    }
    bool due() const override { return false; }
    // The rows go in one statement under a savepoint; when the database refuses it, the rows
    // are tried again one by one, in order, so that the one refused is named.
    void flush() override {
        if (!rows_.empty()) send();
        if (!copied_) return;
        link_->exec("SAVEPOINT trelm_rows");
        PgResult missing;
        try {
            missing = link_->exec(update_);
        } catch (const base::Error&) {
            if (link_->lost()) throw;
            link_->exec("ROLLBACK TO SAVEPOINT trelm_rows");
            name_refused();
            throw;
        }
        link_->exec("RELEASE SAVEPOINT trelm_rows");
        if (PQntuples(missing.get()) > 0)
            throw RowNotWritten(table_, key_column_, quote_value(text_of(missing.get(), 0, 0)), "there is no such row to update");
        link_->exec(clear_);
        copied_ = false;
    }

  private:
    void send() {
        rows_.send(*link_, copy_);
        copied_ = true;
    }

    static std::string text_of(const PGresult* result, int row, int column) {
        return std::string(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
    }

    // Throws RowNotWritten for the first row kept that the database refuses on its own.
    void name_refused() {
        PgResult rows = link_->exec(list_);
        for (int r = 0; r < PQntuples(rows.get()); ++r) {
            const char* seq = PQgetvalue(rows.get(), r, 0);
            PgResult one(PQexecParams(link_->conn(), one_.c_str(), 1, nullptr, &seq, nullptr, nullptr, 0));
            if (one && PQresultStatus(one.get()) == PGRES_COMMAND_OK) continue;
            // A lost connection or a concurrent change (class 40, to be run again) is no
            // fault of the row: the link says what it is.
            const char* state = one ? PQresultErrorField(one.get(), PG_DIAG_SQLSTATE) : nullptr;
            if (link_->lost() || (state != nullptr && std::string_view(state).starts_with("40"))) link_->fail(one.get(), "");
            throw RowNotWritten(table_, key_column_, quote_value(text_of(rows.get(), r, 1)), link_->error_text(one.get()));
        }
    }

    static std::string on_done(const std::vector<std::string>& keys) {
        std::string on;
        for (const std::string& key : keys) on += (on.empty() ? "" : " AND ") + std::string("done.") + key + " = latest." + key;
        return on;
    }

    std::shared_ptr<PgLink> link_;
    std::string table_;
    std::string key_column_;
    std::string copy_;
    std::string update_;
    std::string clear_;
    std::string list_; // the rows kept, in order, with their first key
    std::string one_;  // the update of one row kept, by its place ($1)
    std::int64_t seq_ = 0;
    bool copied_ = false; // rows are in the temporary table, not yet in the table
    CopyRows rows_;
};

} // namespace

std::unique_ptr<RowWriter> pg_insert_rows(const std::shared_ptr<PgLink>& link, std::string_view table,
                                          const std::vector<std::string>& columns) {
    return std::make_unique<PgInsertRows>(link, "COPY " + std::string(table) + " (" + joined(columns) + ") FROM STDIN");
}

std::unique_ptr<RowWriter> pg_update_rows(const std::shared_ptr<PgLink>& link, std::string_view table,
                                          const std::vector<std::string>& columns, const std::vector<std::string>& key_columns) {
    if (key_columns.empty())
        throw base::Error(base::ErrorKind::internal, "internal error: an update of table " + std::string(table) + " without a key");
    return std::make_unique<PgUpdateRows>(link, std::string(table), columns, key_columns);
}

} // namespace trelm::db
