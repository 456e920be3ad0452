// A payroll period as the commands take it: "YYYY-MM".
//
// Pure functions: callable from any thread.
#ifndef TRELM_RECORD_PERIOD_H
#define TRELM_RECORD_PERIOD_H

#include <string>
#include <string_view>

namespace trelm::payroll {

struct Period {
    int year = 0;  // 1 to 9999
    int month = 0; // 1 to 12

    // "YYYY-MM", zero-filled.
    std::string text() const;
    // The month as two digits, "05": what the host's GLO_MES receives.
    std::string month_text() const;
    // The year as four digits, "2021": what the host's GLO_ANO receives.
    std::string year_text() const;
};

// The payroll period before period: the month before, December of the year before for January.
Period previous_period(const Period& period);

// The period that text spells (four year digits, '-', two month digits 01 to 12); throws
// base::Error naming the text otherwise.
Period parse_period(std::string_view text);

} // namespace trelm::payroll

#endif // TRELM_RECORD_PERIOD_H
