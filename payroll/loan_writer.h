// Writing a loan record back to its MSP row, as the host's rewrite of the current MSP row
// does: the whole record buffer overwrites the row it was fetched from.
//
// The database keeps texts no longer than their record fields hold (the checks of
// column_type.h), so the row that comes back holds exactly what the record holds.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_PAYROLL_LOAN_WRITER_H
#define TRELM_PAYROLL_LOAN_WRITER_H

#include <cstdint>
#include <memory>
#include <string>

#include "db/connection.h"
#include "host/records.h"

namespace trelm::payroll {

class LoanWriter {
  public:
    // REQUIRES: connection outlives the writer.
    explicit LoanWriter(db::Connection& connection);

    // Overwrites the MSP row whose N_PRESTAMO is loan_number with every field of record; the
    // row is found by row_id when that is not 0 (LoanRow::row_id), else by its key. Throws
    // base::Error when the record names another loan (the key is not the module's to change) or
    // when no row was written. The back end may keep the update and write it with others
    // (db::RowWriter): flush() writes what is kept, and a row that is not there may be
    // reported by a later rewrite or by flush().
    void rewrite(const std::string& loan_number, std::int64_t row_id, const MSP_Record& record);

    // Writes the updates kept once the back end asks for it (db::RowWriter::due), else
    // nothing; call between loans, outside the module's call. Throws base::Error as flush().
    void flush_when_due();
    // Writes every update kept; call before the transaction commits. Throws base::Error, which
    // names the loan whose row did not land.
    void flush();

  private:
    std::unique_ptr<db::RowWriter> by_key_;
    std::unique_ptr<db::RowWriter> by_rowid_; // null where MSP has no rowid
};

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_LOAN_WRITER_H
