#include "db/postgres/pg_statement.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <vector>

#include "base/error.h"
#include "db/postgres/pg_placeholders.h"

namespace trelm::db {
namespace {

// Type Oids of the built-in types that are not read as text (the server's pg_type.h).
constexpr unsigned int kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700;

class PgStatement final : public Statement, private PgRowStream {
  public:
    PgStatement(std::shared_ptr<PgLink> link, std::string sql, int parameters, std::string name)
        : owner_(std::move(link)), link_(*owner_), sql_(std::move(sql)), name_(std::move(name)),
          params_(static_cast<std::size_t>(parameters)) {}

    ~PgStatement() override {
        discard();
        link_.forget_statement(name_);
    }
    PgStatement(const PgStatement&) = delete;
    PgStatement& operator=(const PgStatement&) = delete;

    void bind(int index, const Value& value) override {
        if (index < 1 || static_cast<std::size_t>(index) > params_.size())
            fail("cannot bind parameter " + std::to_string(index) + ": the statement has " + std::to_string(params_.size()));
        try {
            params_[static_cast<std::size_t>(index - 1)] = pg_parameter_text(value);
        } catch (const base::Error& error) {
            fail("cannot bind parameter " + std::to_string(index) + ": " + error.what());
        }
    }

    void bind_integer(int index, std::int64_t value) override { bind(index, Value(value)); }
    void bind_real(int index, double value) override { bind(index, Value(value)); }
    void bind_text(int index, std::string_view value) override { bind(index, Value(std::string(value))); }
    // The server takes every parameter as its text.
    ValueView bound(int index) const override {
        if (index < 1 || static_cast<std::size_t>(index) > params_.size())
            fail("no parameter " + std::to_string(index) + ": the statement has " + std::to_string(params_.size()));
        const auto& param = params_[static_cast<std::size_t>(index - 1)];
        if (!param) return std::monostate{};
        return std::string_view(*param);
    }
    int parameter_count() const override { return static_cast<int>(params_.size()); }

    bool step() override {
        if (state_ == State::idle) start();
        return advance();
    }

    void reset() override { discard(); }

    int column_count() const override { return PQnfields(shape()); }

    std::string column_name(int column) const override {
        const char* name = PQfname(shape(), column);
        return name ? name : "";
    }

    Value column(int column) const override { return value_of(column_view(column)); }

    ValueView column_view(int column) const override {
        if (!has_row_) fail("no result row to read");
        const PGresult* row = queue_.front().get();
        if (column < 0 || column >= PQnfields(row)) fail("no column " + std::to_string(column) + " in the result");
        if (PQgetisnull(row, index_, column)) return std::monostate{};
        std::string_view text(PQgetvalue(row, index_, column), static_cast<std::size_t>(PQgetlength(row, index_, column)));
        try {
            return pg_field_view(PQftype(row, column), text);
        } catch (const base::Error& error) {
            fail("column " + column_name(column) + ": " + error.what());
        }
    }

    std::int64_t affected_rows() const override { return changes_; }

  private:
    enum class State { idle, streaming, done };

    [[noreturn]] void fail(const std::string& what) const {
        throw base::Error(base::ErrorKind::database, link_.shown() + ": " + what + " (in: " + sql_ + ")");
    }

    void start() {
        link_.claim(this);
        std::vector<const char*> values;
        values.reserve(params_.size());
        for (const auto& param : params_) values.push_back(param ? param->c_str() : nullptr);
        if (!PQsendQueryPrepared(link_.conn(), name_.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0)) {
            link_.release(this);
            link_.fail(nullptr, sql_);
        }
        // Without single-row mode the rows come as one result, which reads the same.
        PQsetSingleRowMode(link_.conn());
        state_ = State::streaming;
        changes_ = 0;
    }

    // Moves to the next row: true when there is one.
    bool advance() {
        if (has_row_) {
            has_row_ = false;
            if (++index_ >= PQntuples(queue_.front().get())) {
                queue_.pop_front();
                index_ = 0;
            }
        }
        for (;;) {
            if (!queue_.empty()) {
                has_row_ = true;
                return true;
            }
            if (state_ == State::streaming) {
                receive();
                continue;
            }
            if (!pending_error_.empty()) {
                std::string error = std::move(pending_error_);
                pending_error_.clear();
                throw base::Error(base::ErrorKind::database, error);
            }
            return false;
        }
    }

    // Takes the next result off the wire.
    void receive() {
        PgResult result(PQgetResult(link_.conn()));
        if (!result) {
            state_ = State::done;
            link_.release(this);
            return;
        }
        switch (PQresultStatus(result.get())) {
        case PGRES_SINGLE_TUPLE: queue_.push_back(std::move(result)); break;
        case PGRES_TUPLES_OK:
            if (PQntuples(result.get()) > 0) queue_.push_back(std::move(result));
            break;
        case PGRES_COMMAND_OK: changes_ = std::strtoll(PQcmdTuples(result.get()), nullptr, 10); break;
        default:
            if (pending_error_.empty()) {
                try {
                    link_.fail(result.get(), sql_);
                } catch (const base::Error& error) {
                    pending_error_ = error.what();
                }
            }
            queue_.clear(); // rows before a failure are not delivered
            break;
        }
    }

    void buffer_rest() noexcept override {
        try {
            while (state_ == State::streaming) receive();
        } catch (...) {
            // Out of memory: what cannot be kept is dropped, and the reader is told.
            queue_.clear();
            pending_error_ = link_.shown() + ": out of memory while keeping the rows of a result (in: " + sql_ + ")";
            while (PGresult* rest = PQgetResult(link_.conn())) PQclear(rest);
            state_ = State::done;
            link_.release(this);
        }
    }

    // Drops the rest of the result and makes the statement ready to run again.
    void discard() noexcept {
        if (state_ == State::streaming) {
            while (PGresult* rest = PQgetResult(link_.conn())) PQclear(rest);
            link_.release(this);
        }
        queue_.clear();
        has_row_ = false;
        index_ = 0;
        pending_error_.clear();
        state_ = State::idle;
    }

    // A result that shows the statement's columns: the current row's, else the description
    // of the prepared statement.
    const PGresult* shape() const {
        if (has_row_) return queue_.front().get();
        if (!description_) {
            link_.claim();
            PgResult description(PQdescribePrepared(link_.conn(), name_.c_str()));
            if (!description || PQresultStatus(description.get()) != PGRES_COMMAND_OK) link_.fail(description.get(), sql_);
            description_ = std::move(description);
        }
        return description_.get();
    }

    std::shared_ptr<PgLink> owner_; // kept open for as long as the statement lives
    PgLink& link_;
    std::string sql_;  // as the caller wrote it, for messages
    std::string name_; // of the server-side prepared statement
    std::vector<std::optional<std::string>> params_;
    State state_ = State::idle;
    std::deque<PgResult> queue_; // rows received and not yet passed; the front one is current
    int index_ = 0;              // the current row within the front result
    bool has_row_ = false;
    std::string pending_error_; // a failure received, reported once the rows before it are read
    std::int64_t changes_ = 0;
    mutable PgResult description_;
};

} // namespace

std::optional<std::string> pg_parameter_text(const Value& value) {
    switch (value.index()) {
    case 0: return std::nullopt;
    case 1: return std::to_string(std::get<std::int64_t>(value));
    case 2: {
        const double number = std::get<double>(value);
        if (std::isnan(number)) return std::string("NaN");
        if (std::isinf(number)) return std::string(number > 0 ? "Infinity" : "-Infinity");
        char buffer[32];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
        return std::string(buffer, end);
    }
    default: {
        const std::string& text = std::get<std::string>(value);
        if (text.find('\0') != std::string::npos)
            throw base::Error(base::ErrorKind::database, "the text holds a NUL byte, which PostgreSQL cannot store");
        return text;
    }
    }
}

Value pg_field_value(unsigned int type, std::string_view text) { return value_of(pg_field_view(type, text)); }

ValueView pg_field_view(unsigned int type, std::string_view text) {
    switch (type) {
    case kBool: return std::int64_t{text == "t" ? 1 : 0};
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid: {
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec != std::errc() || end != text.data() + text.size())
            throw base::Error(base::ErrorKind::database, "the server sent \"" + std::string(text) + "\" for an integer");
        return number;
    }
    case kFloat4:
    case kFloat8:
    case kNumeric: {
        if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
        if (text == "Infinity") return std::numeric_limits<double>::infinity();
        if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
        double number = 0.0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (ec != std::errc() || end != text.data() + text.size())
            throw base::Error(base::ErrorKind::database, "the server sent \"" + std::string(text) + "\" for a number");
        return number;
    }
    default: return text;
    }
}

std::unique_ptr<Statement> prepare_pg_statement(const std::shared_ptr<PgLink>& owner, std::string_view sql) {
    PgLink& link = *owner;
    if (sql.find('\0') != std::string_view::npos)
        throw base::Error(base::ErrorKind::database,
                          link.shown() + ": the statement holds a NUL byte (in: " + std::string(sql.substr(0, sql.find('\0'))) + ")");
    const NumberedStatement numbered = number_placeholders(sql);
    link.claim();
    link.deallocate_forgotten();
    std::string name = link.next_statement_name();
    PgResult result(PQprepare(link.conn(), name.c_str(), numbered.text.c_str(), 0, nullptr));
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK) link.fail(result.get(), sql);
    return std::make_unique<PgStatement>(owner, std::string(sql), numbered.parameters, std::move(name));
}

} // namespace trelm::db
