#include "db/batched_insert.h"

#include <cstdint>
#include <variant>

#include "base/error.h"

namespace trelm::db {
namespace {

// "INSERT INTO table (columns) VALUES (?, ...), ..." with rows rows of parameters.
std::string insert_sql(std::string_view table, const std::vector<std::string>& columns, int rows) {
    std::string names, row;
    for (const std::string& column : columns) {
        names += (names.empty() ? "" : ", ") + column;
        row += row.empty() ? "(?" : ", ?";
    }
    row += ')';
    std::string sql = "INSERT INTO " + std::string(table) + " (" + names + ") VALUES ";
    for (int at = 0; at < rows; ++at) sql += (at ? ", " : "") + row;
    return sql;
}

// A text kept in the writer's buffer of texts: where it starts there, and its size.
struct KeptText {
    std::size_t offset;
    std::size_t size;
};
using KeptValue = std::variant<std::int64_t, double, KeptText>;

class BatchedInsert final : public RowWriter {
  public:
    BatchedInsert(Connection& connection, std::string_view table, const std::vector<std::string>& columns, int rows_at_once)
        : table_(table), columns_(static_cast<int>(columns.size())), rows_at_once_(rows_at_once < 1 ? 1 : rows_at_once),
          one_(connection.prepare(insert_sql(table, columns, 1))),
          many_(rows_at_once_ > 1 ? connection.prepare(insert_sql(table, columns, rows_at_once_)) : nullptr) {
        values_.reserve(static_cast<std::size_t>(columns_ * rows_at_once_));
    }

    // A value of the first rows_at_once rows is also bound at once where it goes in the
    // statement of that many rows (the statement copies a text into its own buffer for the
    // parameter): a value equal to the one bound there before, as a run's id, a loan number of
    // the same length or a concept code mostly is, costs SQLite no new binding.
    void integer(std::int64_t value) override {
        values_.emplace_back(value);
        if (const int parameter = in_first_rows()) many_->bind_integer(parameter, value);
    }
    void real(double value) override {
        values_.emplace_back(value);
        if (const int parameter = in_first_rows()) many_->bind_real(parameter, value);
    }
    void text(std::string_view value) override {
        values_.emplace_back(KeptText{texts_.size(), value.size()});
        texts_.append(value);
        if (const int parameter = in_first_rows()) many_->bind_text(parameter, value);
    }
    void end_row() override {
        const auto given = static_cast<int>(values_.size()) - rows_ * columns_;
        if (given != columns_) {
            values_.resize(static_cast<std::size_t>(rows_ * columns_));
            throw base::Error(base::ErrorKind::internal, "internal error: a row of " + std::to_string(given) + " values for the " +
                                                             std::to_string(columns_) + " columns of a write into table " + table_);
        }
        ++rows_;
    }
    bool due() const override { return rows_ >= rows_at_once_; }
    void flush() override {
        int from = 0;
        try {
            if (many_ && rows_ >= rows_at_once_) {
                step(*many_); // the first rows are bound already
                from = rows_at_once_;
            }
            for (; many_ && rows_ - from >= rows_at_once_; from += rows_at_once_) run(*many_, from, rows_at_once_);
            for (; from < rows_; ++from) run(*one_, from, 1);
        } catch (...) {
            clear();
            throw;
        }
        clear();
    }

  private:
    // The parameter of the many-row statement that the value just kept goes to, when it is one
    // of the first rows_at_once rows kept; else 0.
    int in_first_rows() const {
        const auto at = static_cast<int>(values_.size());
        return many_ && at <= rows_at_once_ * columns_ ? at : 0;
    }
    // Binds rows rows from the row first kept on, and runs the statement.
    void run(Statement& statement, int first, int rows) {
        const auto begin = static_cast<std::size_t>(first * columns_);
        const auto count = static_cast<std::size_t>(rows * columns_);
        for (std::size_t at = 0; at < count; ++at) {
            const int parameter = static_cast<int>(at) + 1;
            const KeptValue& value = values_[begin + at];
            if (const auto* number = std::get_if<std::int64_t>(&value))
                statement.bind_integer(parameter, *number);
            else if (const auto* real = std::get_if<double>(&value))
                statement.bind_real(parameter, *real);
            else {
                const KeptText& text = std::get<KeptText>(value);
                // The buffer does not change until the statement has run.
                statement.bind_text_in_place(parameter, std::string_view(texts_).substr(text.offset, text.size));
            }
        }
        step(statement);
    }
    static void step(Statement& statement) {
        try {
            statement.step();
        } catch (...) {
            statement.reset();
            throw;
        }
        statement.reset();
    }
    void clear() {
        values_.clear();
        texts_.clear();
        rows_ = 0;
    }

    std::string table_;
    int columns_;
    int rows_at_once_;
    std::unique_ptr<Statement> one_;
    std::unique_ptr<Statement> many_;
    std::vector<KeptValue> values_; // the values of the rows kept, row after row
    std::string texts_;             // the texts among them, one after another
    int rows_ = 0;                  // rows kept
};

} // namespace

std::unique_ptr<RowWriter> batched_insert(Connection& connection, std::string_view table, const std::vector<std::string>& columns,
                                          int rows_at_once) {
    return std::make_unique<BatchedInsert>(connection, table, columns, rows_at_once);
}

} // namespace trelm::db
