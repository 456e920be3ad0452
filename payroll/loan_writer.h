// Writing a loan record back to its MSP row, as the host's rewrite of the current MSP row
// does: the whole record buffer overwrites the row it was fetched from.
//
// The database keeps texts no longer than their record fields hold (the checks of
// column_type.h), so the row that comes back holds exactly what the record holds.
//
// Threads: write() and the flushes work on the connection given, used by one thread at a time;
// needs_writing() touches no connection.
#ifndef TRELM_PAYROLL_LOAN_WRITER_H
#define TRELM_PAYROLL_LOAN_WRITER_H

#include <cstdint>
#include <memory>
#include <string>

#include "db/connection.h"
#include "host/records.h"
#include "record/loan_reader.h"

namespace trelm::payroll {

class LoanWriter {
  public:
    // REQUIRES: connection outlives the writer.
    explicit LoanWriter(db::Connection& connection);

    // Overwrites the MSP row of the loan read with every field of record; the row is found by
    // its row id when that is not 0 (LoanRow::row_id), else by its key. Throws base::Error as
    // needs_writing() and write() do.
    void rewrite(const LoanRow& read, const MSP_Record& record);

    // Whether record must be written over the row of the loan read. Throws base::Error when
    // the record names another loan (the key is not the module's to change).
    //
    // On SQLite, a record that would store exactly what the row held when it was read (every
    // text byte for byte, every amount bit for bit, the same counts and days, in columns of the
    // types written: LoanRow::stored_as_written) need not be written: the run holds the
    // database's write lock from its read to its commit, so the row still holds it, and the
    // update would change no byte. On PostgreSQL every record is written, so that a row another
    // transaction changed meanwhile is still found by the update.
    bool needs_writing(const LoanRow& read, const MSP_Record& record) const;

    // Writes record over the MSP row of loan_number (by row_id when that is not 0). Throws
    // base::Error when no row was written. The back end may keep the update and write it with
    // others (db::RowWriter): flush() writes what is kept, and a row that is not there may be
    // reported by a later write or by flush().
    void write(const std::string& loan_number, std::int64_t row_id, const MSP_Record& record);

    // Writes the updates kept once the back end asks for it (db::RowWriter::due), else
    // nothing; call between loans, outside the module's call. Throws base::Error as flush().
    void flush_when_due();
    // Writes every update kept; call before the transaction commits. Throws base::Error, which
    // names the loan whose row did not land.
    void flush();

  private:
    std::unique_ptr<db::RowWriter> by_key_;
    std::unique_ptr<db::RowWriter> by_rowid_; // null where MSP has no rowid
    bool unchanged_rows_left_;                // whether a record equal to its row as read is not written
};

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_LOAN_WRITER_H
