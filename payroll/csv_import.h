// `trelm import`: loads a CSV file with a header row into one input table of the payroll
// database (MSP, CMP, PCPR, MNDC, SETTINGS, BALANCES).
//
// The header names the columns the file gives, in any order and case; columns left out take
// their defaults (text "", number 0, date 0000-00-00), key columns must be there. Every cell is
// checked against its column's type before anything is stored, and the whole file goes in one
// transaction: a bad cell or a row that clashes with a stored one stops the import with a
// message naming the file, line and column, and nothing of the file is loaded.
//
// Threads: uses the connection given, on the calling thread.
#ifndef TRELM_PAYROLL_CSV_IMPORT_H
#define TRELM_PAYROLL_CSV_IMPORT_H

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace trelm::payroll {

// Loads the CSV text of in, named source in messages, into table; answers the rows loaded.
// Throws DbError "SOURCE:LINE:COLUMN: ..." (or "SOURCE: ..." for a problem of the whole file)
// and loads nothing when any row is bad.
std::size_t import_csv(db::Connection& connection, std::string_view table, std::istream& in, const std::string& source);

// The same for the file at path; throws DbError when it cannot be read.
std::size_t import_csv_file(db::Connection& connection, std::string_view table, const std::string& path);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_CSV_IMPORT_H
