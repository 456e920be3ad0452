/*
 * Converts payroll periods between text and numbers; parse_period throws unless the year is 1 to
 * 9999 and the month 1 to 12.
 */
#include "record/period.h"

#include <cstdio>

#include "base/error.h"

namespace trelm::payroll {

std::string Period::text() const { return year_text() + "-" + month_text(); }

std::string Period::month_text() const {
    char out[8];
    std::snprintf(out, sizeof out, "%02d", month);
    return out;
}

std::string Period::year_text() const {
    char out[8];
    std::snprintf(out, sizeof out, "%04d", year);
    return out;
}

Period previous_period(const Period& period) {
    // January has to borrow from the year: 2021-01 gives 2020-12, while 2021-10 gives 2021-09.
    return period.month == 1 ? Period{period.year - 1, 12} : Period{period.year, period.month - 1};
}

Period parse_period(std::string_view text) {
    auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    bool shaped = text.size() == 7 && text[4] == '-';
    // The test on shaped comes first, so a text that is not seven characters long is never
    // indexed.
    for (std::size_t i : {0, 1, 2, 3, 5, 6}) shaped = shaped && digit(i);
    if (shaped) {
        Period period;
        period.year = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
        period.month = (text[5] - '0') * 10 + (text[6] - '0');
        // "2021-13" and "0000-05" have the right shape but fall through to the throw.
        if (period.year >= 1 && period.month >= 1 && period.month <= 12) return period;
    }
    throw base::Error(base::ErrorKind::bad_input, "period \"" + std::string(text) + "\" is not a payroll period YYYY-MM (such as 2021-10)");
}

} // namespace trelm::payroll
