#include "record/kept_inputs.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "base/error.h"
#include "base/number_text.h"
#include "calc/field_text.h"
#include "db/checked_row.h"
#include "db/schema.h"
#include "record/run_store.h"

namespace trelm::payroll {
namespace {

// The version of the encoding, the first token of every stored text.
constexpr std::int64_t kEncoding = 1;

// Writes values one after another: a text as its length in bytes, ':' and its bytes; a number
// as its shortest round-trip digits (or inf, -inf, nan) and ';'; an integer as its digits and
// ';'; a date as its year, month and day, each an integer. The tokens gather in a buffer of the
// writer's own, which goes to out in one piece when it fills and at done(): a loan's inputs are
// some twenty short tokens.
class TokenWriter {
  public:
    explicit TokenWriter(std::string& out) : out_(out) {}
    TokenWriter(const TokenWriter&) = delete;
    TokenWriter& operator=(const TokenWriter&) = delete;
    void text(std::string_view value) {
        integer_then(static_cast<std::int64_t>(value.size()), ':');
        if (value.size() > sizeof buffer_ - used_) {
            done();
            out_.append(value);
            return;
        }
        std::memcpy(buffer_ + used_, value.data(), value.size());
        used_ += value.size();
    }
    void number(double value) {
        char* at = room(base::kShortestRoom + 1);
        at = base::write_shortest(at, value);
        *at++ = ';';
        used_ = static_cast<std::size_t>(at - buffer_);
    }
    void integer(std::int64_t value) { integer_then(value, ';'); }
    void date(const DATE& value) {
        integer(DATE_year(value));
        integer(value.month);
        integer(value.day);
    }
    // Puts what is gathered at the end of out; call before out is read.
    void done() {
        out_.append(buffer_, used_);
        used_ = 0;
    }

  private:
    static constexpr std::size_t kIntegerRoom = 24; // an int64's digits and sign, and its end
    // Where the next size bytes go, the buffer emptied into out first when they do not fit.
    char* room(std::size_t size) {
        if (size > sizeof buffer_ - used_) done();
        return buffer_ + used_;
    }
    void integer_then(std::int64_t value, char end) {
        char* at = room(kIntegerRoom);
        at = std::to_chars(at, at + kIntegerRoom - 1, value).ptr;
        *at++ = end;
        used_ = static_cast<std::size_t>(at - buffer_);
    }
    std::string& out_;
    char buffer_[512];
    std::size_t used_ = 0;
};

// Reads what TokenWriter wrote; a text that is not such throws base::Error naming where it came from.
class TokenReader {
  public:
    TokenReader(std::string_view in, std::string where) : in_(in), where_(std::move(where)) {}
    bool at_end() const { return position_ == in_.size(); }
    std::size_t position() const { return position_; }
    // Reads again from an earlier position().
    void go_back(std::size_t position) { position_ = std::min(position, position_); }
    // Reads on from a later position() met in an earlier read of the same input.
    void skip_to(std::size_t position) { position_ = std::min(position, in_.size()); }
    std::string text() { return std::string(text_view()); }
    // The next text as it lies in the input, valid while the input is.
    std::string_view text_view() {
        const std::int64_t size = length_until_colon();
        if (size < 0 || static_cast<std::uint64_t>(size) > in_.size() - position_) fail();
        const std::string_view value = in_.substr(position_, static_cast<std::size_t>(size));
        position_ += static_cast<std::size_t>(size);
        return value;
    }
    // Passes over the next count numbers, integers or date parts, each up to its ';'.
    void skip(std::size_t count) {
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes at a time: the lowest byte that is ';' is the lowest bit of the
            // zero-byte test of the word xor ';' in every byte (the test may also mark a byte
            // after a zero byte, never one before). The last few bytes go as until() reads them.
            constexpr std::uint64_t kEnds = 0x3B3B3B3B3B3B3B3BULL, kOnes = 0x0101010101010101ULL, kHighBits = 0x8080808080808080ULL;
            for (std::size_t at = position_; count > 0 && at + 8 <= in_.size();) {
                std::uint64_t word = 0;
                std::memcpy(&word, in_.data() + at, sizeof word);
                const std::uint64_t x = word ^ kEnds;
                const std::uint64_t ends = (x - kOnes) & ~x & kHighBits;
                if (ends == 0) {
                    at += sizeof word;
                    continue;
                }
                position_ = at + static_cast<std::size_t>(std::countr_zero(ends)) / 8 + 1;
                at = position_;
                --count;
            }
        }
        for (; count > 0; --count) (void)until(';');
    }
    double number() {
        const std::string_view token = until(';');
        double value = 0.0;
        auto result = std::from_chars(token.data(), token.data() + token.size(), value);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size()) fail();
        return value;
    }
    std::int64_t integer() { return integer_until(';'); }
    std::int32_t long_value() {
        const std::int64_t value = integer();
        if (value < INT32_MIN || value > INT32_MAX) fail();
        return static_cast<std::int32_t>(value);
    }
    DATE date() {
        const auto year = static_cast<unsigned>(bounded(0, 65535));
        const auto month = static_cast<unsigned>(bounded(0, 255));
        const auto day = static_cast<unsigned>(bounded(0, 255));
        return DATE_make(year, month, day);
    }
    std::size_t count() { return static_cast<std::size_t>(bounded(0, static_cast<std::int64_t>(in_.size()))); }
    [[noreturn]] void fail() const {
        throw base::Error(base::ErrorKind::database,
                          where_ + ": the kept inputs cannot be read back (damaged at byte " + std::to_string(position_) + ")");
    }

  private:
    std::int64_t bounded(std::int64_t low, std::int64_t high) {
        const std::int64_t value = integer();
        if (value < low || value > high) fail();
        return value;
    }
    std::string_view until(char end) {
        const std::size_t stop = in_.find(end, position_);
        if (stop == std::string_view::npos) fail();
        std::string_view token = in_.substr(position_, stop - position_);
        position_ = stop + 1;
        return token;
    }
    // integer_until(':') for a text's length: its few digits read in place, anything else
    // (a sign, no digits, many digits, no ':') left to integer_until.
    std::int64_t length_until_colon() {
        std::int64_t value = 0;
        for (std::size_t at = position_; at < in_.size() && at - position_ < 18; ++at) {
            const char c = in_[at];
            if (c == ':' && at > position_) {
                position_ = at + 1;
                return value;
            }
            if (c < '0' || c > '9') break;
            value = value * 10 + (c - '0');
        }
        return integer_until(':');
    }
    std::int64_t integer_until(char end) {
        const std::string_view token = until(end);
        std::int64_t value = 0;
        auto result = std::from_chars(token.data(), token.data() + token.size(), value);
        if (result.ec != std::errc() || result.ptr != token.data() + token.size()) fail();
        return value;
    }
    std::string_view in_;
    std::string where_;
    std::size_t position_ = 0;
};

void write_loan(TokenWriter& out, const LoanRow& loan, bool rewritten, double vlr_k_written) {
    const call::CaseMsp& msp = loan.msp;
    out.text(msp.N_PRESTAMO);
    out.text(msp.EMPLEADO);
    out.text(msp.AJUSTE);
    out.text(loan.loan_type);
    out.number(msp.MONTO_T);
    out.number(msp.VLR_K);
    out.integer(msp.CANT_1);
    out.integer(msp.CANT_2);
    out.integer(msp.DIVISOR);
    out.date(msp.FECHA_K);
    out.date(msp.FECHA_I);
    out.integer(loan.numero);
    out.number(loan.valores);
    out.number(loan.tasa);
    out.number(loan.balances.outstanding);
    out.number(loan.balances.interest_base);
    out.number(loan.balances.im_base);
    out.integer(rewritten ? 1 : 0);
    if (rewritten) out.number(vlr_k_written);
}

KeptLoan read_loan(TokenReader& in) {
    KeptLoan kept;
    LoanRow& loan = kept.loan;
    call::CaseMsp& msp = loan.msp;
    msp.N_PRESTAMO = in.text();
    msp.EMPLEADO = in.text();
    msp.AJUSTE = in.text();
    loan.loan_type = in.text();
    msp.MONTO_T = in.number();
    msp.VLR_K = in.number();
    msp.CANT_1 = in.long_value();
    msp.CANT_2 = in.long_value();
    msp.DIVISOR = in.long_value();
    msp.FECHA_K = in.date();
    msp.FECHA_I = in.date();
    loan.numero = in.long_value();
    loan.valores = in.number();
    loan.tasa = in.number();
    loan.balances.outstanding = in.number();
    loan.balances.interest_base = in.number();
    loan.balances.im_base = in.number();
    const std::int64_t rewritten = in.integer();
    if (rewritten != 0 && rewritten != 1) in.fail();
    kept.rewritten = rewritten == 1;
    if (kept.rewritten) kept.vlr_k_written = in.number();
    return kept;
}

// The fields of a loan after its four texts that write_loan writes before the rewrite flag:
// MONTO_T, VLR_K, CANT_1, CANT_2, DIVISOR, FECHA_K and FECHA_I (three each), the numero,
// valores and tasa, and the three balances.
constexpr std::size_t kLoanFieldsAfterTexts = 17;

// A loan's number and type as read_loan would read them, the rest of it passed over undecoded.
struct LoanHead {
    std::string_view number;
    std::string_view type;
};

LoanHead read_loan_head(TokenReader& in) {
    LoanHead head;
    head.number = in.text_view();
    (void)in.text_view(); // EMPLEADO
    (void)in.text_view(); // AJUSTE
    head.type = in.text_view();
    in.skip(kLoanFieldsAfterTexts);
    const std::int64_t rewritten = in.integer();
    if (rewritten != 0 && rewritten != 1) in.fail();
    if (rewritten == 1) in.skip(1);
    return head;
}

std::string write_shared(const RunInputs& inputs, const std::vector<call::CaseMndcRow>& rows) {
    std::string text;
    TokenWriter out(text);
    out.integer(kEncoding);
    out.integer(inputs.period.year);
    out.integer(inputs.period.month);
    out.text(inputs.year_text);
    out.text(inputs.month_text);
    out.text(inputs.codes);
    out.date(inputs.pcpr.F_INICIAL);
    out.date(inputs.pcpr.F_FINAL);
    out.integer(static_cast<std::int64_t>(inputs.settings.size()));
    for (const auto& [name, value] : inputs.settings) {
        out.text(name);
        out.text(value);
    }
    out.integer(static_cast<std::int64_t>(inputs.loan_types.size()));
    for (const auto& [key, cmp] : inputs.loan_types) {
        out.text(key);
        for (const std::string* field : {&cmp.Cpto_k, &cmp.Cpto_i, &cmp.Cpto_S, &cmp.Cpto_iM, &cmp.TpTasa, &cmp.SumaPtos_i,
                                         &cmp.SumaPtos_iM, &cmp.Origen_i, &cmp.Origen_iM})
            out.text(*field);
        for (double value : {cmp.Tasa_i, cmp.Tasa_S, cmp.Ptos_i, cmp.Ptos_iM, cmp.Tasa_iM}) out.number(value);
    }
    out.integer(static_cast<std::int64_t>(rows.size()));
    for (const call::CaseMndcRow& row : rows) {
        out.text(row.ORIGEN);
        out.date(row.FECHA);
        out.number(row.VALOR_1);
        out.number(row.VALOR_2);
    }
    out.done();
    return text;
}

KeptRun read_shared(TokenReader& in) {
    if (in.integer() != kEncoding) in.fail();
    KeptRun kept;
    RunInputs& inputs = kept.inputs;
    inputs.period.year = static_cast<int>(in.integer());
    inputs.period.month = static_cast<int>(in.integer());
    inputs.year_text = in.text();
    inputs.month_text = in.text();
    inputs.codes = in.text();
    inputs.pcpr.F_INICIAL = in.date();
    inputs.pcpr.F_FINAL = in.date();
    for (std::size_t n = in.count(); n > 0; --n) {
        std::string name = in.text();
        inputs.settings[std::move(name)] = in.text();
    }
    for (std::size_t n = in.count(); n > 0; --n) {
        std::string key = in.text();
        call::CaseCmp cmp;
        for (std::string* field : {&cmp.Cpto_k, &cmp.Cpto_i, &cmp.Cpto_S, &cmp.Cpto_iM, &cmp.TpTasa, &cmp.SumaPtos_i, &cmp.SumaPtos_iM,
                                   &cmp.Origen_i, &cmp.Origen_iM})
            *field = in.text();
        for (double* value : {&cmp.Tasa_i, &cmp.Tasa_S, &cmp.Ptos_i, &cmp.Ptos_iM, &cmp.Tasa_iM}) *value = in.number();
        inputs.loan_types.emplace(std::move(key), std::move(cmp));
    }
    for (std::size_t n = in.count(); n > 0; --n) {
        call::CaseMndcRow row;
        row.ORIGEN = in.text();
        row.FECHA = in.date();
        row.VALOR_1 = in.number();
        row.VALOR_2 = in.number();
        kept.index_rows.push_back(std::move(row));
    }
    if (!in.at_end()) in.fail();
    return kept;
}

std::string where_run(std::int64_t run) { return "run " + std::to_string(run); }

// Reads the loans of one stored row, calling each until it answers false.
void read_loans(std::string_view text, std::int64_t run, const std::function<bool(KeptLoan&&)>& each) {
    TokenReader in(text, "table RUN_LOAN_INPUTS, " + where_run(run));
    if (in.integer() != kEncoding) in.fail();
    while (!in.at_end())
        if (!each(read_loan(in))) return;
}

// The stored row of the run whose range of loans may hold loan_number (the last one whose first
// loan is not after it), with that range; nothing when no row's range holds it.
struct KeptRowText {
    std::string first_loan;
    std::string last_loan;
    std::string inputs;
};
std::optional<KeptRowText> kept_row_around(db::Statement& statement, std::int64_t run, std::string_view loan_number) {
    statement.reset();
    statement.bind_integer(1, run);
    statement.bind_text(2, loan_number);
    if (!statement.step()) return std::nullopt;
    db::CheckedRow row(statement, db::table_def("RUN_LOAN_INPUTS"));
    row.set_label("RUN_ID " + std::to_string(run));
    KeptRowText kept{row.text(0, "FIRST_LOAN"), row.text(1, "LAST_LOAN"), {}};
    if (std::string_view(kept.last_loan) >= loan_number) kept.inputs = row.text(2, "INPUTS");
    statement.reset();
    if (std::string_view(kept.last_loan) < loan_number) return std::nullopt;
    return kept;
}

void require_kept(db::Connection& connection, std::int64_t run) {
    const KeptState state = kept_state(connection, run);
    if (state != KeptState::kept) throw base::Error(base::ErrorKind::bad_input, not_kept_message(run, state));
}

} // namespace

void IndexRowsRead::add(const MNDC_Record& record) {
    call::CaseMndcRow row;
    row.ORIGEN = std::string(calc::field_text(record.ORIGEN));
    row.FECHA = record.FECHA;
    std::memcpy(&row.VALOR_1, reinterpret_cast<const unsigned char*>(&record) + offsetof(MNDC_Record, VALOR_1), sizeof(double));
    std::memcpy(&row.VALOR_2, reinterpret_cast<const unsigned char*>(&record) + offsetof(MNDC_Record, VALOR_2), sizeof(double));
    auto key = std::make_tuple(row.ORIGEN, DATE_year(row.FECHA), unsigned{row.FECHA.month}, unsigned{row.FECHA.day});
    rows_.try_emplace(std::move(key), std::move(row));
}

std::vector<call::CaseMndcRow> IndexRowsRead::rows() const {
    std::vector<call::CaseMndcRow> rows;
    rows.reserve(rows_.size());
    for (const auto& [key, row] : rows_) rows.push_back(row);
    return rows;
}

KeptLoanRow::KeptLoanRow(std::size_t loans_per_row) : loans_per_row_(loans_per_row == 0 ? 1 : loans_per_row) {}

bool KeptLoanRow::add(const LoanRow& loan, bool rewritten, double vlr_k_written) {
    TokenWriter out(text_);
    if (pending_ == 0) {
        out.integer(kEncoding);
        first_loan_ = loan.msp.N_PRESTAMO;
    }
    write_loan(out, loan, rewritten, vlr_k_written);
    out.done();
    last_loan_ = loan.msp.N_PRESTAMO;
    return ++pending_ == loans_per_row_;
}

void KeptLoanRow::clear() {
    text_.clear();
    pending_ = 0;
}

std::string kept_run_text(const RunInputs& inputs, const IndexRowsRead& index_rows) { return write_shared(inputs, index_rows.rows()); }

KeptInputsWriter::KeptInputsWriter(db::Connection& connection, std::int64_t run)
    : run_(run), loans_(connection.insert_rows("RUN_LOAN_INPUTS", {"RUN_ID", "FIRST_LOAN", "LAST_LOAN", "LOANS", "INPUTS"})),
      shared_(connection.insert_rows("RUN_INPUTS", {"RUN_ID", "INPUTS"})) {}

void KeptInputsWriter::store(const KeptLoanRow& row) {
    if (row.loans() == 0) return;
    loans_->integer(run_);
    loans_->text(row.first_loan());
    loans_->text(row.last_loan());
    loans_->integer(static_cast<std::int64_t>(row.loans()));
    loans_->text(row.text());
    loans_->end_row();
    if (loans_->due()) loans_->flush();
}

void KeptInputsWriter::finish(const RunInputs& inputs, const IndexRowsRead& index_rows) {
    loans_->flush();
    const std::string shared = kept_run_text(inputs, index_rows);
    shared_->integer(run_);
    shared_->text(shared);
    shared_->end_row();
    shared_->flush();
}

KeptState kept_state(db::Connection& connection, std::int64_t run) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM RUN_INPUTS WHERE RUN_ID = ?");
    statement->bind(1, run);
    statement->step();
    if (std::get<std::int64_t>(statement->column(0)) != 0) return KeptState::kept;
    std::optional<RunRecord> record = find_run(connection, run);
    return record && record->lines_pruned ? KeptState::pruned : KeptState::before_kept;
}

std::string not_kept_message(std::int64_t run, KeptState state) {
    if (state == KeptState::pruned) return where_run(run) + " was pruned: its lines and the inputs it kept were removed";
    return where_run(run) + " was made before trelm kept its inputs";
}

KeptRun read_kept_run(db::Connection& connection, std::int64_t run) {
    require_kept(connection, run);
    auto statement = connection.prepare("SELECT INPUTS FROM RUN_INPUTS WHERE RUN_ID = ?");
    statement->bind(1, run);
    statement->step();
    db::CheckedRow row(*statement, db::table_def("RUN_INPUTS"));
    row.set_label("RUN_ID " + std::to_string(run));
    const std::string text = row.text(0, "INPUTS");
    TokenReader in(text, "table RUN_INPUTS, " + where_run(run));
    return read_shared(in);
}

KeptLoanReader::KeptLoanReader(db::Connection& connection, std::int64_t run) : run_(run) {
    require_kept(connection, run);
    row_around_ = prepare_kept_row_around(connection);
    const std::string bytes = db::byte_order(connection);
    next_row_ = connection.prepare("SELECT FIRST_LOAN FROM RUN_LOAN_INPUTS WHERE RUN_ID = ? AND FIRST_LOAN" + bytes +
                                   " > ? ORDER BY FIRST_LOAN" + bytes + " LIMIT 1");
}

KeptLoanReader::~KeptLoanReader() = default;

bool KeptLoanReader::row_holds(std::string_view loan_number) const {
    return has_row_ && loan_number >= std::string_view(first_loan_) && loan_number <= std::string_view(last_loan_) &&
           (!next_first_loan_ || loan_number < std::string_view(*next_first_loan_));
}

std::optional<KeptLoan> KeptLoanReader::read(const std::string& loan_number) {
    if (!row_holds(loan_number)) {
        std::optional<KeptRowText> row = kept_row_around(*row_around_, run_, loan_number);
        if (!row) return std::nullopt;
        has_row_ = true;
        first_loan_ = std::move(row->first_loan);
        last_loan_ = std::move(row->last_loan);
        inputs_ = std::move(row->inputs);
        heads_.clear();
        // The row holds the loans up to the next row's first: a later row whose range starts
        // inside this one's is the one a loan past its start is read from.
        next_row_->reset();
        next_row_->bind_integer(1, run_);
        next_row_->bind_text(2, first_loan_);
        next_first_loan_.reset();
        if (next_row_->step()) {
            db::CheckedRow next(*next_row_, db::table_def("RUN_LOAN_INPUTS"));
            next.set_label("RUN_ID " + std::to_string(run_));
            next_first_loan_ = next.text(0, "FIRST_LOAN");
        }
        next_row_->reset();
        TokenReader in(inputs_, "table RUN_LOAN_INPUTS, " + where_run(run_));
        if (in.integer() != kEncoding) in.fail();
        unread_ = in.position();
    }
    // The other loans of the row are passed over undecoded: only the one asked for is read
    // whole. The numbers passed over are remembered, so that a later loan of the row is
    // looked for from where this one was found.
    TokenReader in(inputs_, "table RUN_LOAN_INPUTS, " + where_run(run_));
    for (const auto& [number, start] : heads_)
        if (number == loan_number) {
            in.skip_to(start);
            return read_loan(in);
        }
    in.skip_to(unread_);
    while (!in.at_end()) {
        const std::size_t start = in.position();
        const std::string_view number = read_loan_head(in).number;
        heads_.emplace_back(number, start);
        unread_ = in.position();
        if (number != loan_number) continue;
        in.go_back(start);
        return read_loan(in);
    }
    return std::nullopt;
}

std::optional<KeptLoan> read_kept_loan(db::Connection& connection, std::int64_t run, const std::string& loan_number) {
    return KeptLoanReader(connection, run).read(loan_number);
}

std::unique_ptr<db::Statement> prepare_kept_row_around(db::Connection& connection) {
    const std::string bytes = db::byte_order(connection);
    return connection.prepare("SELECT FIRST_LOAN, LAST_LOAN, INPUTS FROM RUN_LOAN_INPUTS WHERE RUN_ID = ? AND FIRST_LOAN" + bytes +
                              " <= ? ORDER BY FIRST_LOAN" + bytes + " DESC LIMIT 1");
}

std::optional<KeptLoanTypes> kept_loan_types_around(db::Statement& row_around, std::int64_t run, std::string_view loan_number) {
    std::optional<KeptRowText> row = kept_row_around(row_around, run, loan_number);
    if (!row) return std::nullopt;
    KeptLoanTypes types;
    types.loans.reserve(KeptLoanRow::kLoansPerRow);
    types.first_loan = std::move(row->first_loan);
    types.last_loan = std::move(row->last_loan);
    TokenReader in(row->inputs, "table RUN_LOAN_INPUTS, " + where_run(run));
    if (in.integer() != kEncoding) in.fail();
    while (!in.at_end()) {
        const LoanHead head = read_loan_head(in);
        types.loans.emplace_back(std::string(head.number), std::string(head.type));
    }
    return types;
}

void for_each_kept_loan(db::Connection& connection, std::int64_t run, const std::function<void(const KeptLoan&)>& each) {
    require_kept(connection, run);
    auto statement = connection.prepare("SELECT INPUTS FROM RUN_LOAN_INPUTS WHERE RUN_ID = ? ORDER BY FIRST_LOAN" +
                                        std::string(db::byte_order(connection)));
    statement->bind(1, run);
    const db::TableDef& table = db::table_def("RUN_LOAN_INPUTS");
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        row.set_label("RUN_ID " + std::to_string(run));
        read_loans(row.text(0, "INPUTS"), run, [&](KeptLoan&& kept) {
            each(kept);
            return true;
        });
    }
}

void for_each_kept_loan_of(db::Connection& connection, std::int64_t run, const std::set<std::string>& wanted,
                           const std::function<void(const KeptLoan&)>& each) {
    require_kept(connection, run);
    if (wanted.empty()) return;
    const std::string bytes = db::byte_order(connection);
    auto statement =
        connection.prepare("SELECT FIRST_LOAN, LAST_LOAN, INPUTS FROM RUN_LOAN_INPUTS WHERE RUN_ID = ? ORDER BY FIRST_LOAN" + bytes);
    statement->bind(1, run);
    const db::TableDef& table = db::table_def("RUN_LOAN_INPUTS");
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        row.set_label("RUN_ID " + std::to_string(run));
        const std::string first = row.text(0, "FIRST_LOAN");
        const auto next = wanted.lower_bound(first);
        if (next == wanted.end()) return;
        if (*next > row.text(1, "LAST_LOAN")) continue;
        read_loans(row.text(2, "INPUTS"), run, [&](KeptLoan&& kept) {
            if (wanted.count(kept.loan.msp.N_PRESTAMO) != 0) each(kept);
            return true;
        });
    }
}

} // namespace trelm::payroll
