// ProrrateaDias: a loan that starts inside the payroll period owes part of a month. Each loan
// date within the period bounds gives a day count under the 30-day-month convention, from the
// loan date (included) to day 30 of the period month, and a factor of that count over 30:
//
//   days = (A - y) * 360 + (M - m) * 30 + (30 - d) + 1
//
// with A and M the period's year and month (GLO_ANO, GLO_MES) and y, m, d the loan date's.
// The count is exact decimal arithmetic (the globals may hold any decimal text); the factor is
// a REAL division. A date outside the bounds keeps the factor and count set before.
#include <cstdint>
#include <optional>

#include "calc/decimal.h"
#include "calc/text.h"
#include "calc/work_area.h"

namespace trelm::calc {
namespace {

void prorate(const WorkArea& w, DATE date, REAL& days, REAL& factor) {
    const PCPR_Record& period = *w.host.pcpr;
    if (DATE_compare(date, period.F_INICIAL) < 0 || DATE_compare(date, period.F_FINAL) > 0) return;
    const Decimal year = text_to_decimal(field_text(GLO_ANO));
    const Decimal month = text_to_decimal(field_text(GLO_MES));
    const std::optional<std::int64_t> whole_year = year.small_integer();
    const std::optional<std::int64_t> whole_month = month.small_integer();
    if (whole_year && whole_month) {
        // Whole globals of at most 15 digits: the count is exact in 64-bit integers, and the
        // conversion gives the REAL nearest it, as the decimal's would.
        const std::int64_t count = (*whole_year - std::int64_t{DATE_year(date)}) * 360 + (*whole_month - std::int64_t{date.month}) * 30 +
                                   (30 - static_cast<std::int64_t>(date.day)) + 1;
        days = static_cast<REAL>(count);
        factor = days / 30.0;
        return;
    }
    const Decimal count = (year - Decimal::from_int(DATE_year(date))) * Decimal::from_int(360) +
                          (month - Decimal::from_int(date.month)) * Decimal::from_int(30) +
                          Decimal::from_int(30 - static_cast<int>(date.day)) + Decimal::from_int(1);
    days = count.to_real();
    factor = days / 30.0;
}

} // namespace

void ProrrateaDias(WorkArea& w) {
    const MSP_Record& msp = *w.host.msp;
    prorate(w, msp.FECHA_K, w.dIAS, w.fACTOR);
    prorate(w, msp.FECHA_I, w.dIASI, w.fACTORi);
}

} // namespace trelm::calc
