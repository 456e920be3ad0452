#include "record/loan_reader.h"

#include <array>
#include <cmath>

#include "db/checked_row.h"
#include "db/column_type.h"
#include "db/schema.h"

namespace trelm::payroll {
namespace {

// The MSP columns in result order; the rowid follows them where there is one.
constexpr std::size_t kMspColumns = 14;
db::ResultColumns msp_columns() {
    return db::ResultColumns(db::table_def("MSP"), {"N_PRESTAMO", "EMPLEADO", "TIPO", "MONTO_T", "VLR_K", "CANT_1", "CANT_2", "DIVISOR",
                                                    "FECHA_K", "FECHA_I", "AJUSTE", "GLO_NUMERO", "GLO_VALORES", "GLO_TASA"});
}

std::string bytes(const db::Connection& connection) { return db::byte_order(connection); }

std::string select_loans(const db::ResultColumns& columns, bool rowid, const std::string& rest) {
    return "SELECT " + columns.select_list() + (rowid ? ", rowid" : "") + " FROM MSP " + rest;
}

// Where each kind of balance goes; a KIND that is none of these is not the loan's balance.
double* balance_of(call::CaseBalances& balances, std::string_view kind) {
    if (kind == "outstanding") return &balances.outstanding;
    if (kind == "interest_base") return &balances.interest_base;
    if (kind == "im_base") return &balances.im_base;
    return nullptr;
}

void read_row(const db::Statement& statement, const db::ResultColumns& columns, bool rowid, LoanRow& loan) {
    db::CheckedRow row(statement, columns);
    // Named by the key as stored, so that a key that does not pass is named too.
    row.set_key("N_PRESTAMO", statement.column_view(0));
    // The row's columns in one call, each checked in column order as a read of it alone checks it.
    std::array<db::ValueView, kMspColumns> values;
    row.views(values);
    loan.msp.N_PRESTAMO.assign(db::stored_text(values[0]));
    loan.msp.EMPLEADO.assign(db::stored_text(values[1]));
    loan.loan_type.assign(db::stored_text(values[2]));
    const db::ValueView monto_t = values[3];
    const db::ValueView vlr_k = values[4];
    loan.msp.MONTO_T = db::stored_real(monto_t);
    loan.msp.VLR_K = db::stored_real(vlr_k);
    loan.msp.CANT_1 = db::stored_long(values[5]);
    loan.msp.CANT_2 = db::stored_long(values[6]);
    loan.msp.DIVISOR = db::stored_long(values[7]);
    loan.msp.FECHA_K = db::stored_date(values[8]);
    loan.msp.FECHA_I = db::stored_date(values[9]);
    loan.msp.AJUSTE.assign(db::stored_text(values[10]));
    loan.numero = db::stored_long(values[11]);
    loan.valores = db::stored_real(values[12]);
    loan.tasa = db::stored_real(values[13]);
    loan.balances = call::CaseBalances{};
    loan.row_id = rowid ? std::get<std::int64_t>(statement.column_view(14)) : 0;
    // The checks of the row admit no other type in a column of whole numbers, nor a date in
    // any form but the one a rewrite writes; a text may have been stored as a BLOB of its
    // bytes, and an amount as a whole number.
    loan.stored_as_written = rowid && std::holds_alternative<double>(monto_t) && std::holds_alternative<double>(vlr_k) &&
                             !statement.is_blob(1) && !statement.is_blob(8) && !statement.is_blob(9) && !statement.is_blob(10);
}

} // namespace

LoanReader::LoanReader(db::Connection& connection, std::size_t batch_size)
    : columns_(msp_columns()), rowid_(connection.has_rowid("MSP")),
      first_(connection.prepare(select_loans(columns_, rowid_, "ORDER BY N_PRESTAMO" + bytes(connection) + " LIMIT ?"))),
      after_(connection.prepare(select_loans(
          columns_, rowid_, "WHERE N_PRESTAMO" + bytes(connection) + " > ? ORDER BY N_PRESTAMO" + bytes(connection) + " LIMIT ?"))),
      one_(connection.prepare(select_loans(columns_, rowid_, "WHERE N_PRESTAMO = ?"))),
      balances_(connection.prepare("SELECT N_PRESTAMO, KIND, BALANCE FROM BALANCES WHERE N_PRESTAMO" + bytes(connection) +
                                   " >= ? AND N_PRESTAMO" + bytes(connection) + " <= ? ORDER BY N_PRESTAMO" + bytes(connection) + ", KIND" +
                                   bytes(connection))),
      batch_size_(batch_size ? batch_size : 1) {}

void LoanReader::read_rows(db::Statement& statement) {
    filled_ = 0;
    position_ = 0;
    while (statement.step()) {
        if (filled_ == batch_.size()) batch_.emplace_back();
        read_row(statement, columns_, rowid_, batch_[filled_++]);
    }
    statement.reset();
    if (filled_ > 0) read_balances();
}

// Both statements deliver their rows in the database's order of loan numbers, so the loan of
// each balance is the current one or one after it; a balance of no loan of the batch (BALANCES
// may hold rows of loans that MSP does not) is passed over.
void LoanReader::read_balances() {
    balances_->bind_text(1, batch_[0].msp.N_PRESTAMO);
    balances_->bind_text(2, batch_[filled_ - 1].msp.N_PRESTAMO);
    const db::TableDef& table = db::table_def("BALANCES");
    std::size_t at = 0;
    while (balances_->step()) {
        const db::ValueView key = balances_->column_view(0);
        const db::ValueView kind = balances_->column_view(1);
        if (!std::holds_alternative<std::string_view>(key) || !std::holds_alternative<std::string_view>(kind)) continue;
        std::size_t loan = at;
        while (loan < filled_ && batch_[loan].msp.N_PRESTAMO != std::get<std::string_view>(key)) ++loan;
        if (loan == filled_) continue;
        at = loan;
        double* balance = balance_of(batch_[loan].balances, std::get<std::string_view>(kind));
        if (!balance) continue;
        const db::ValueView value = balances_->column_view(2);
        if (std::holds_alternative<std::monostate>(value)) continue; // no balance: 0
        if (const double* real = std::get_if<double>(&value); real && std::isfinite(*real)) {
            *balance = *real;
            continue;
        }
        db::CheckedRow row(*balances_, table);
        row.set_label("N_PRESTAMO " + db::quote_value(batch_[loan].msp.N_PRESTAMO) + ", KIND " +
                      db::quote_value(std::get<std::string_view>(kind)));
        *balance = row.real(2, "BALANCE");
    }
    balances_->reset();
}

void LoanReader::fetch() {
    db::Statement* statement = first_.get();
    if (started_) {
        // Keyset paging: the next batch starts after the last key read.
        statement = after_.get();
        statement->bind_text(1, last_key_);
        statement->bind_integer(2, static_cast<std::int64_t>(batch_size_));
    } else {
        statement->bind_integer(1, static_cast<std::int64_t>(batch_size_));
    }
    started_ = true;
    read_rows(*statement);
    if (filled_ < batch_size_) exhausted_ = true;
    if (filled_ > 0) last_key_ = batch_[filled_ - 1].msp.N_PRESTAMO;
}

bool LoanReader::next(LoanRow& loan) {
    if (position_ == filled_) {
        if (exhausted_) return false;
        fetch();
        if (filled_ == 0) return false;
    }
    loan = batch_[position_++];
    return true;
}

std::optional<LoanRow> LoanReader::find(const std::string& loan_number) {
    one_->bind_text(1, loan_number);
    read_rows(*one_);
    std::optional<LoanRow> loan;
    if (filled_ > 0) loan = batch_[0];
    filled_ = position_ = 0;
    return loan;
}

std::optional<LoanRow> read_loan(db::Connection& connection, const std::string& loan_number) {
    return LoanReader(connection, 1).find(loan_number);
}

std::int64_t count_loans(db::Connection& connection) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM MSP");
    statement->step();
    return std::get<std::int64_t>(statement->column(0));
}

std::vector<std::pair<std::string, std::string>> loan_types_from(db::Connection& connection, std::string_view from, std::size_t limit) {
    const std::string bytes = db::byte_order(connection);
    auto statement =
        connection.prepare("SELECT N_PRESTAMO, TIPO FROM MSP WHERE N_PRESTAMO" + bytes + " >= ? ORDER BY N_PRESTAMO" + bytes + " LIMIT ?");
    statement->bind_text(1, from);
    statement->bind_integer(2, static_cast<std::int64_t>(limit));
    const db::TableDef& table = db::table_def("MSP");
    std::vector<std::pair<std::string, std::string>> types;
    while (statement->step()) {
        db::CheckedRow row(*statement, table);
        row.set_label("N_PRESTAMO " + db::quote_value(statement->column(0)));
        std::string loan = row.text(0, "N_PRESTAMO");
        types.emplace_back(std::move(loan), row.text(1, "TIPO"));
    }
    return types;
}

} // namespace trelm::payroll
