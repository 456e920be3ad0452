#include "payroll/loan_writer.h"

#include <cstring>

#include "db/column_type.h"
#include "db/db_error.h"
#include "db/iso_date.h"

namespace trelm::payroll {
namespace {

template <std::size_t N> std::string field_text(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

} // namespace

LoanWriter::LoanWriter(db::Connection& connection)
    : update_(connection.prepare("UPDATE MSP SET EMPLEADO = ?, MONTO_T = ?, VLR_K = ?, CANT_1 = ?, CANT_2 = ?, DIVISOR = ?, "
                                 "FECHA_K = ?, FECHA_I = ?, AJUSTE = ? WHERE N_PRESTAMO = ?")) {}

void LoanWriter::rewrite(const std::string& loan_number, const MSP_Record& record) {
    std::string key = field_text(record.N_PRESTAMO);
    if (key != loan_number)
        throw db::DbError("the rewritten MSP record names loan " + db::quote_value(key) + ", not the row it was fetched from, " +
                      db::quote_value(loan_number));
    update_->bind(1, field_text(record.EMPLEADO));
    update_->bind(2, double{record.MONTO_T});
    update_->bind(3, double{record.VLR_K});
    update_->bind(4, std::int64_t{record.CANT_1});
    update_->bind(5, std::int64_t{record.CANT_2});
    update_->bind(6, std::int64_t{record.DIVISOR});
    update_->bind(7, db::format_iso_date(record.FECHA_K));
    update_->bind(8, db::format_iso_date(record.FECHA_I));
    update_->bind(9, field_text(record.AJUSTE));
    update_->bind(10, loan_number);
    update_->step();
    update_->reset();
    if (update_->affected_rows() != 1)
        throw db::DbError("table MSP has no row N_PRESTAMO " + db::quote_value(loan_number) + " to rewrite");
}

} // namespace trelm::payroll
