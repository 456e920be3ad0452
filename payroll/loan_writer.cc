#include "payroll/loan_writer.h"

#include <cstring>
#include <string_view>

#include "db/column_type.h"
#include "db/db_error.h"
#include "db/iso_date.h"

namespace trelm::payroll {
namespace {

template <std::size_t N> std::string_view field_text(const char (&field)[N]) { return std::string_view(field, strnlen(field, N)); }

const char* const kUpdate =
    "UPDATE MSP SET EMPLEADO = ?, MONTO_T = ?, VLR_K = ?, CANT_1 = ?, CANT_2 = ?, DIVISOR = ?, FECHA_K = ?, FECHA_I = ?, AJUSTE = ? "
    "WHERE N_PRESTAMO = ?";

} // namespace

// By rowid, the row is reached without a search of the key's index; the key is compared all
// the same, so that a row id that is not the loan's writes nothing.
LoanWriter::LoanWriter(db::Connection& connection)
    : by_key_(connection.prepare(kUpdate)),
      by_rowid_(connection.has_rowid("MSP") ? connection.prepare(std::string(kUpdate) + " AND rowid = ?") : nullptr) {}

void LoanWriter::rewrite(const std::string& loan_number, std::int64_t row_id, const MSP_Record& record) {
    std::string_view key = field_text(record.N_PRESTAMO);
    if (key != loan_number)
        throw db::DbError("the rewritten MSP record names loan " + db::quote_value(key) + ", not the row it was fetched from, " +
                      db::quote_value(loan_number));
    db::Statement& update = row_id != 0 && by_rowid_ ? *by_rowid_ : *by_key_;
    char fecha_k[db::kIsoDateRoom];
    char fecha_i[db::kIsoDateRoom];
    update.bind_text(1, field_text(record.EMPLEADO));
    update.bind_real(2, record.MONTO_T);
    update.bind_real(3, record.VLR_K);
    update.bind_integer(4, record.CANT_1);
    update.bind_integer(5, record.CANT_2);
    update.bind_integer(6, record.DIVISOR);
    update.bind_text(7, db::format_iso_date(record.FECHA_K, fecha_k));
    update.bind_text(8, db::format_iso_date(record.FECHA_I, fecha_i));
    update.bind_text(9, field_text(record.AJUSTE));
    update.bind_text(10, loan_number);
    if (&update == by_rowid_.get()) update.bind_integer(11, row_id);
    update.step();
    update.reset();
    if (update.affected_rows() != 1)
        throw db::DbError("table MSP has no row N_PRESTAMO " + db::quote_value(loan_number) + " to rewrite");
}

} // namespace trelm::payroll
