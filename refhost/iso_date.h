// Conversion between the host's DATE and the ISO text "YYYY-MM-DD" in which the reference
// host's SQL back ends store dates, by the host's rule, which case files follow too.
//
// Any thread may call these; they keep no state.
#ifndef TRELM_REFHOST_ISO_DATE_H
#define TRELM_REFHOST_ISO_DATE_H

#include <optional>
#include <string>
#include <string_view>

#include "host/types.h"
#include "refhost/session.h"

namespace trelm::refhost {

// The DATE that text spells as year-month-day: three runs of decimal digits, each as long as
// it likes, joined by '-', with the year 0 to 65535 and the month and the day 0 to 255;
// nothing else, not even a blank, around them. No calendar check: "2021-02-31" is a DATE.
// std::nullopt for any other text.
REFHOST_API std::optional<DATE> parse_host_date(std::string_view text);

// The date as "YYYY-MM-DD", zero-filled to four, two and two digits (wider when the value needs it).
REFHOST_API std::string format_iso_date(DATE date);

// The same written into out, without allocating (a payroll run formats two dates for every
// loan it rewrites); answers the text, a view of out.
inline constexpr std::size_t kIsoDateRoom = 16;
REFHOST_API std::string_view format_iso_date(DATE date, char (&out)[kIsoDateRoom]);

} // namespace trelm::refhost

#endif // TRELM_REFHOST_ISO_DATE_H
