#include "db/connection.h"

#include <algorithm>

#include "base/error.h"
#include "db/batched_insert.h"
#include "db/column_type.h"
#include "db/row_not_written.h"

namespace trelm::db {
namespace {

// Rows written by one prepared statement each, at end_row.
class StatementRowWriter final : public RowWriter {
  public:
    // key_from: the 1-based parameter of the first key column of an update (whose value names
    // a row that is not found), 0 for an insert.
    StatementRowWriter(std::unique_ptr<Statement> statement, std::string table, std::string key_column, int key_from)
        : statement_(std::move(statement)), columns_(statement_->parameter_count()), table_(std::move(table)),
          key_column_(std::move(key_column)), key_from_(key_from) {}

    void integer(std::int64_t value) override {
        if (++next_ == key_from_) key_ = std::to_string(value), key_is_text_ = false;
        statement_->bind_integer(next_, value);
    }
    void real(double value) override { statement_->bind_real(++next_, value); }
    // The row is run at end_row(), while the caller's text is still valid: it is bound in place.
    void text(std::string_view value) override {
        if (++next_ == key_from_) key_.assign(value), key_is_text_ = true;
        statement_->bind_text_in_place(next_, value);
    }
    void end_row() override {
        const int given = next_;
        next_ = 0;
        // A row short of values would run with the last row's (texts bound in place among them).
        if (given != columns_)
            throw base::Error(base::ErrorKind::internal, "internal error: a row of " + std::to_string(given) + " values for the " +
                                                             std::to_string(columns_) + " parameters of a write into table " + table_);
        try {
            statement_->step();
        } catch (const base::Error& error) {
            statement_->reset();
            if (key_from_ == 0) throw;
            throw RowNotWritten(table_, key_column_, shown_key(), error.what());
        }
        statement_->reset();
        if (key_from_ != 0 && statement_->affected_rows() != 1)
            throw RowNotWritten(table_, key_column_, shown_key(), "there is no such row to update");
    }
    bool due() const override { return false; }
    void flush() override {}

  private:
    // The key as a message shows it: quoted only when a message needs it.
    std::string shown_key() const { return key_is_text_ ? quote_value(ValueView(std::string_view(key_))) : key_; }

    std::unique_ptr<Statement> statement_;
    int columns_; // the statement's parameters: values a row must give
    std::string table_;
    std::string key_column_;
    int key_from_;
    int next_ = 0;
    std::string key_; // the first key value of the current row: its text, or its digits
    bool key_is_text_ = false;
};

} // namespace

std::unique_ptr<RowWriter> Connection::insert_rows(std::string_view table, const std::vector<std::string>& columns) {
    return batched_insert(*this, table, columns, kRowsInsertedAtOnce);
}

std::unique_ptr<RowWriter> Connection::update_rows(std::string_view table, const std::vector<std::string>& columns,
                                                   const std::vector<std::string>& key_columns) {
    if (key_columns.empty())
        throw base::Error(base::ErrorKind::internal, "internal error: an update of table " + std::string(table) + " without a key");
    std::string sql = "UPDATE " + std::string(table) + " SET ";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i] + " = ?";
    for (std::size_t i = 0; i < key_columns.size(); ++i) sql += (i ? " AND " : " WHERE ") + key_columns[i] + " = ?";
    return std::make_unique<StatementRowWriter>(prepare(sql), std::string(table), key_columns.empty() ? "" : key_columns[0],
                                                static_cast<int>(columns.size()) + 1);
}

bool same_column_set(std::vector<std::string> a, std::vector<std::string> b) {
    for (auto* names : {&a, &b}) {
        for (std::string& name : *names)
            for (char& c : name)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        std::sort(names->begin(), names->end());
    }
    return a == b;
}

} // namespace trelm::db
