#include "db/batched_insert.h"

#include <algorithm>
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
          many_(rows_at_once_ > 1 ? connection.prepare(insert_sql(table, columns, rows_at_once_)) : nullptr) {}

    // A value of the first rows_at_once rows is bound at once where it goes in the statement of
    // that many rows, and kept nowhere else (the statement copies a text into its own buffer for
    // the parameter): a value equal to the one bound there before, as a run's id, a loan number
    // of the same length or a concept code mostly is, costs SQLite no new binding. Only the rows
    // given past those, before a flush(), are kept by the writer itself.
    void integer(std::int64_t value) override {
        if (const int parameter = next_parameter())
            many_->bind_integer(parameter, value);
        else
            later_.emplace_back(value);
    }
    void real(double value) override {
        if (const int parameter = next_parameter())
            many_->bind_real(parameter, value);
        else
            later_.emplace_back(value);
    }
    void text(std::string_view value) override {
        if (const int parameter = next_parameter()) {
            many_->bind_text(parameter, value);
        } else {
            later_.emplace_back(KeptText{texts_.size(), value.size()});
            texts_.append(value);
        }
    }
    void end_row() override {
        const int given = given_ - rows_ * columns_;
        if (given != columns_) {
            given_ = rows_ * columns_;
            later_.resize(static_cast<std::size_t>(std::max(0, given_ - first_values())));
            throw base::Error(base::ErrorKind::internal, "internal error: a row of " + std::to_string(given) + " values for the " +
                                                             std::to_string(columns_) + " columns of a write into table " + table_);
        }
        ++rows_;
    }
    bool due() const override { return rows_ >= rows_at_once_; }
    void flush() override {
        try {
            int from = 0, later = 0; // the rows kept by the writer: those it runs from here on
            if (!many_) {
                later = rows_;
            } else if (rows_ >= rows_at_once_) {
                step(*many_); // the first rows are bound already
                later = rows_ - rows_at_once_;
                for (; later - from >= rows_at_once_; from += rows_at_once_) run(*many_, from, rows_at_once_);
            } else {
                replay_first_rows();
            }
            for (; from < later; ++from) run(*one_, from, 1);
        } catch (...) {
            clear();
            throw;
        }
        clear();
    }

  private:
    // The values that go straight into the many-row statement.
    int first_values() const { return many_ ? rows_at_once_ * columns_ : 0; }
    // The parameter of the many-row statement that the value given now goes to, when it is one
    // of the first rows_at_once rows; else 0, and the writer keeps it.
    int next_parameter() { return ++given_ <= first_values() ? given_ : 0; }
    // Fewer rows than a full statement: each row runs on its own, its values read back from
    // where they are bound in the many-row statement (a text there stays put until it is bound
    // again, so the one-row statement reads it in place).
    void replay_first_rows() {
        for (int row = 0; row < rows_; ++row) {
            for (int column = 1; column <= columns_; ++column) {
                const ValueView value = many_->bound(row * columns_ + column);
                if (const auto* number = std::get_if<std::int64_t>(&value))
                    one_->bind_integer(column, *number);
                else if (const auto* real = std::get_if<double>(&value))
                    one_->bind_real(column, *real);
                else if (const auto* text = std::get_if<std::string_view>(&value))
                    one_->bind_text_in_place(column, *text);
                else
                    one_->bind(column, Value{});
            }
            step(*one_);
        }
    }
    // Binds rows rows kept by the writer from the row first of them on, and runs the statement.
    void run(Statement& statement, int first, int rows) {
        const auto begin = static_cast<std::size_t>(first * columns_);
        const auto count = static_cast<std::size_t>(rows * columns_);
        for (std::size_t at = 0; at < count; ++at) {
            const int parameter = static_cast<int>(at) + 1;
            const KeptValue& value = later_[begin + at];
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
        later_.clear();
        texts_.clear();
        rows_ = 0;
        given_ = 0;
    }

    std::string table_;
    int columns_;
    int rows_at_once_;
    std::unique_ptr<Statement> one_;
    std::unique_ptr<Statement> many_;
    std::vector<KeptValue> later_; // the values of the rows past the first rows_at_once, row after row
    std::string texts_;            // the texts among them, one after another
    int rows_ = 0;                 // rows given whole since the last flush
    int given_ = 0;                // values given since the last flush
};

} // namespace

std::unique_ptr<RowWriter> batched_insert(Connection& connection, std::string_view table, const std::vector<std::string>& columns,
                                          int rows_at_once) {
    return std::make_unique<BatchedInsert>(connection, table, columns, rows_at_once);
}

} // namespace trelm::db
