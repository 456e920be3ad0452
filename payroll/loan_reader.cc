#include "payroll/loan_reader.h"

#include "db/checked_row.h"
#include "db/schema.h"

namespace trelm::payroll {
namespace {

// The MSP columns in result order, then the three balances.
const char* const kSelect =
    "SELECT N_PRESTAMO, EMPLEADO, TIPO, MONTO_T, VLR_K, CANT_1, CANT_2, DIVISOR, FECHA_K, FECHA_I, AJUSTE, "
    "GLO_NUMERO, GLO_VALORES, GLO_TASA, "
    "(SELECT BALANCE FROM BALANCES WHERE BALANCES.N_PRESTAMO = MSP.N_PRESTAMO AND KIND = 'outstanding'), "
    "(SELECT BALANCE FROM BALANCES WHERE BALANCES.N_PRESTAMO = MSP.N_PRESTAMO AND KIND = 'interest_base'), "
    "(SELECT BALANCE FROM BALANCES WHERE BALANCES.N_PRESTAMO = MSP.N_PRESTAMO AND KIND = 'im_base') "
    "FROM MSP ";

// A balance of the loan: 0 when BALANCES has no row of that kind.
double balance(const db::Statement& statement, int position, const std::string& loan, const char* kind) {
    db::Value value = statement.column(position);
    if (std::holds_alternative<std::monostate>(value)) return 0.0;
    db::CheckedRow row(statement, db::table_def("BALANCES"));
    row.set_label("N_PRESTAMO " + db::quote_value(loan) + ", KIND \"" + kind + "\"");
    return row.real(position, "BALANCE");
}

LoanRow read_row(const db::Statement& statement) {
    db::CheckedRow row(statement, db::table_def("MSP"));
    LoanRow loan;
    // Named by the key as stored, so that a key that does not pass is named too.
    row.set_label("N_PRESTAMO " + db::quote_value(statement.column(0)));
    loan.msp.N_PRESTAMO = row.text(0, "N_PRESTAMO");
    loan.msp.EMPLEADO = row.text(1, "EMPLEADO");
    loan.loan_type = row.text(2, "TIPO");
    loan.msp.MONTO_T = row.real(3, "MONTO_T");
    loan.msp.VLR_K = row.real(4, "VLR_K");
    loan.msp.CANT_1 = row.long_value(5, "CANT_1");
    loan.msp.CANT_2 = row.long_value(6, "CANT_2");
    loan.msp.DIVISOR = row.long_value(7, "DIVISOR");
    loan.msp.FECHA_K = row.date(8, "FECHA_K");
    loan.msp.FECHA_I = row.date(9, "FECHA_I");
    loan.msp.AJUSTE = row.text(10, "AJUSTE");
    loan.numero = row.long_value(11, "GLO_NUMERO");
    loan.valores = row.real(12, "GLO_VALORES");
    loan.tasa = row.real(13, "GLO_TASA");
    loan.balances.outstanding = balance(statement, 14, loan.msp.N_PRESTAMO, "outstanding");
    loan.balances.interest_base = balance(statement, 15, loan.msp.N_PRESTAMO, "interest_base");
    loan.balances.im_base = balance(statement, 16, loan.msp.N_PRESTAMO, "im_base");
    return loan;
}

} // namespace

LoanReader::LoanReader(db::Connection& connection, std::size_t batch_size)
    : first_(connection.prepare(std::string(kSelect) + "ORDER BY N_PRESTAMO" + db::byte_order(connection) + " LIMIT ?")),
      after_(connection.prepare(std::string(kSelect) + "WHERE N_PRESTAMO" + db::byte_order(connection) + " > ? ORDER BY N_PRESTAMO" +
                                db::byte_order(connection) + " LIMIT ?")),
      batch_size_(batch_size ? batch_size : 1) {}

void LoanReader::fetch() {
    db::Statement* statement = first_.get();
    if (started_) {
        // Keyset paging: the next batch starts after the last key read.
        statement = after_.get();
        statement->bind(1, last_key_);
        statement->bind(2, static_cast<std::int64_t>(batch_size_));
    } else {
        statement->bind(1, static_cast<std::int64_t>(batch_size_));
    }
    started_ = true;
    batch_.clear();
    position_ = 0;
    while (statement->step()) batch_.push_back(read_row(*statement));
    statement->reset();
    if (batch_.size() < batch_size_) exhausted_ = true;
    if (!batch_.empty()) last_key_ = batch_.back().msp.N_PRESTAMO;
}

bool LoanReader::next(LoanRow& loan) {
    if (position_ == batch_.size()) {
        if (exhausted_) return false;
        fetch();
        if (batch_.empty()) return false;
    }
    loan = std::move(batch_[position_++]);
    return true;
}

std::optional<LoanRow> read_loan(db::Connection& connection, const std::string& loan_number) {
    auto statement = connection.prepare(std::string(kSelect) + "WHERE N_PRESTAMO = ?");
    statement->bind(1, loan_number);
    if (!statement->step()) return std::nullopt;
    return read_row(*statement);
}

std::int64_t count_loans(db::Connection& connection) {
    auto statement = connection.prepare("SELECT COUNT(*) FROM MSP");
    statement->step();
    return std::get<std::int64_t>(statement->column(0));
}

} // namespace trelm::payroll
