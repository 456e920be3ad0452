// Dates as the payroll database stores them: ISO text "YYYY-MM-DD", which sorts as the
// dates do. "0000-00-00" is the empty date, what a zero-filled host DATE holds.
//
// Pure functions: callable from any thread.
#ifndef TRELM_DB_ISO_DATE_H
#define TRELM_DB_ISO_DATE_H

#include <optional>
#include <string>
#include <string_view>

#include "host/types.h"

namespace trelm::db {

// The DATE that text spells: exactly four year digits, '-', two month digits (00 to 12), '-',
// two day digits (00 to 31). Empty when text is not such a date. The calendar is not checked
// further (2021-02-31 is kept, as the host's DATE bytes can hold it).
std::optional<DATE> parse_iso_date(std::string_view text);

// The ISO text of a DATE: the year in four digits (more when it is above 9999), month and day
// in two.
std::string format_iso_date(DATE date);

// The same written into out, without allocating; answers the text, a view of out.
inline constexpr std::size_t kIsoDateRoom = 16;
std::string_view format_iso_date(DATE date, char (&out)[kIsoDateRoom]);

} // namespace trelm::db

#endif // TRELM_DB_ISO_DATE_H
