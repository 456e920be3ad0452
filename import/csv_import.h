// `trelm import`: loads a CSV file with a header row into one input table of the payroll
// database (MSP, CMP, PCPR, MNDC, SETTINGS, BALANCES).
//
// The header names the columns the file gives, in any order and case; columns left out take
// their defaults (text "", number 0, date 0000-00-00), key columns must be there. Every cell is
// checked against its column's type before anything is stored, and the whole file goes in one
// transaction: a bad cell or a row that clashes with a stored one stops the import with a
// message naming the file, line and column, and nothing of the file is loaded.
//
// A key (the key columns: MSP N_PRESTAMO, CMP TIPO, PCPR ANO and MES, MNDC ORIGEN and FECHA,
// SETTINGS NAME, BALANCES N_PRESTAMO and KIND) given twice in the file is bad input naming both
// lines. A key already stored is bad input too, unless the import replaces the table's rows
// (ImportMode::replace) or updates them (ImportMode::upsert). MNDC rows of one origin and one
// date are one row, as the other tables' keys are: the module's statements would otherwise
// read either, in an order each back end chooses.
//
// Threads: uses the connection given, on the calling thread.
#ifndef TRELM_IMPORT_CSV_IMPORT_H
#define TRELM_IMPORT_CSV_IMPORT_H

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace trelm::payroll {

enum class ImportMode {
    add,     // the file's rows are added; a key already stored is bad input
    replace, // the table's rows are replaced by the file's, in the same transaction
    upsert,  // a stored row of the same key takes the file's values (the columns it gives); others are added
};

// Loads the CSV text of in, named source in messages, into table; answers the rows loaded.
// Throws a bad-input error "SOURCE:LINE:COLUMN: ..." (or "SOURCE: ..." for a problem of the whole file)
// and loads nothing when any row is bad; base::Error when the back end fails.
std::size_t import_csv(db::Connection& connection, std::string_view table, std::istream& in, const std::string& source,
                       ImportMode mode = ImportMode::add);

// The same for the file at path, or standard input for "-" (named <stdin>); throws a bad-input error
// when the file cannot be read.
std::size_t import_csv_file(db::Connection& connection, std::string_view table, const std::string& path, ImportMode mode = ImportMode::add);

} // namespace trelm::payroll

#endif // TRELM_IMPORT_CSV_IMPORT_H
