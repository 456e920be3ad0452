// Dates as the payroll database stores them: ISO text "YYYY-MM-DD", which sorts as the
// dates do. "0000-00-00" is the empty date, what a zero-filled host DATE holds. The text is
// written by refhost::format_iso_date (refhost/iso_date.h); reading is stricter than the
// host's own rule (refhost::parse_host_date), so that every stored date has one spelling.
//
// Pure functions: callable from any thread.
#ifndef TRELM_DB_STORED_DATE_H
#define TRELM_DB_STORED_DATE_H

#include <optional>
#include <string_view>

#include "host/types.h"

namespace trelm::db {

// The DATE that text spells: exactly four year digits, '-', two month digits (00 to 12), '-',
// two day digits (00 to 31). Empty when text is not such a date. The calendar is not checked
// further (2021-02-31 is kept, as the host's DATE bytes can hold it).
std::optional<DATE> parse_stored_date(std::string_view text);

} // namespace trelm::db

#endif // TRELM_DB_STORED_DATE_H
