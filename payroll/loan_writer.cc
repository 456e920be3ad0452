#include "payroll/loan_writer.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "calc/field_text.h"
#include "db/column_type.h"
#include "db/row_not_written.h"
#include "refhost/iso_date.h"

namespace trelm::payroll {
namespace {

const std::vector<std::string> kColumns = {"EMPLEADO", "MONTO_T", "VLR_K", "CANT_1", "CANT_2", "DIVISOR", "FECHA_K", "FECHA_I", "AJUSTE"};

using calc::field_text;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_day(DATE a, DATE b) { return DATE_year(a) == DATE_year(b) && a.month == b.month && a.day == b.day; }

// Whether record holds, in every column a rewrite writes, the value the row was read with.
bool holds_as_read(const LoanRow& read, const MSP_Record& record) {
    const call::CaseMsp& msp = read.msp;
    return same_bits(record.VLR_K, msp.VLR_K) && same_bits(record.MONTO_T, msp.MONTO_T) && record.CANT_1 == msp.CANT_1 &&
           record.CANT_2 == msp.CANT_2 && record.DIVISOR == msp.DIVISOR && same_day(record.FECHA_K, msp.FECHA_K) &&
           same_day(record.FECHA_I, msp.FECHA_I) && field_text(record.EMPLEADO) == msp.EMPLEADO && field_text(record.AJUSTE) == msp.AJUSTE;
}

} // namespace

// By rowid, the row is reached without a search of the key's index; the key is compared all
// the same, so that a row id that is not the loan's writes nothing.
LoanWriter::LoanWriter(db::Connection& connection)
    : by_key_(connection.update_rows("MSP", kColumns, {"N_PRESTAMO"})),
      by_rowid_(connection.has_rowid("MSP") ? connection.update_rows("MSP", kColumns, {"N_PRESTAMO", "rowid"}) : nullptr),
      unchanged_rows_left_(connection.dialect() == db::Dialect::sqlite) {}

void LoanWriter::flush_when_due() {
    if (by_key_->due() || (by_rowid_ && by_rowid_->due())) flush();
}

void LoanWriter::flush() {
    try {
        by_key_->flush();
        if (by_rowid_) by_rowid_->flush();
    } catch (const db::RowNotWritten& refused) {
        throw base::Error(base::ErrorKind::database,
                          "loan " + refused.key() + ": the rewrite of its MSP row did not land (" + refused.why() + ")");
    }
}

void LoanWriter::rewrite(const LoanRow& read, const MSP_Record& record) {
    if (needs_writing(read, record)) write(read.msp.N_PRESTAMO, read.row_id, record);
}

bool LoanWriter::needs_writing(const LoanRow& read, const MSP_Record& record) const {
    const std::string& loan_number = read.msp.N_PRESTAMO;
    std::string_view key = field_text(record.N_PRESTAMO);
    if (key != loan_number)
        throw base::Error(base::ErrorKind::database, "the rewritten MSP record names loan " + db::quote_value(key) +
                                                         ", not the row it was fetched from, " + db::quote_value(loan_number));
    return !(unchanged_rows_left_ && read.stored_as_written && holds_as_read(read, record));
}

void LoanWriter::write(const std::string& loan_number, std::int64_t row_id, const MSP_Record& record) {
    db::RowWriter& update = row_id != 0 && by_rowid_ ? *by_rowid_ : *by_key_;
    char fecha_k[refhost::kIsoDateRoom];
    char fecha_i[refhost::kIsoDateRoom];
    update.text(field_text(record.EMPLEADO));
    update.real(record.MONTO_T);
    update.real(record.VLR_K);
    update.integer(record.CANT_1);
    update.integer(record.CANT_2);
    update.integer(record.DIVISOR);
    update.text(refhost::format_iso_date(record.FECHA_K, fecha_k));
    update.text(refhost::format_iso_date(record.FECHA_I, fecha_i));
    update.text(field_text(record.AJUSTE));
    update.text(loan_number);
    if (&update == by_rowid_.get()) update.integer(row_id);
    update.end_row();
}

} // namespace trelm::payroll
