// BuscaIndice: the index value of one origin for the period month, read from MNDC.
//
// The statement selects the origin's rows in date order; the scan skips rows of earlier months,
// takes the first row of the month sought (VALOR_2 for process type P, VALOR_1 otherwise) and
// stops at the first row of a later month. Months are compared as period numbers (YYYYMM).
// A failed statement shows the stop prompt and the scan still runs; when nothing matches,
// LOC_TASA keeps the caller's default.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "calc/decimal.h"
#include "calc/host_text.h"
#include "calc/text.h"
#include "calc/work_area.h"
#include "host/brantel.h"

namespace trelm::calc {
namespace {

constexpr std::string_view kSelect = "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = ";
constexpr std::string_view kOrder = " ORDER BY MNDC.FECHA";

bool is_blank(const char* text) { return trim_trailing(text).empty(); }

// A date's period number p compared with the one sought, in whole numbers: p < sought exactly
// when p < below, and p > sought exactly when p > above. The sought number is a double (whole,
// or infinite past the range of a double), a row's a whole number from 0 to 65,535,255, so
// bounds a little past that range answer every comparison as the doubles would.
struct PeriodBounds {
    std::int64_t below;
    std::int64_t above;
};

PeriodBounds bounds_of(double sought) {
    constexpr double past = 1e9;                                         // above every date's period number
    if (std::isnan(sought)) return {0, static_cast<std::int64_t>(past)}; // no comparison holds: the first row matches
    const double below = std::clamp(std::ceil(sought), 0.0, past);
    const double above = std::clamp(std::floor(sought), -1.0, past);
    return {static_cast<std::int64_t>(below), static_cast<std::int64_t>(above)};
}

} // namespace

void BuscaIndice(WorkArea& w, const char (&origin)[4]) {
    w.PrdBusca = period_number(field_text(GLO_ANO), field_text(GLO_MES));

    const std::string origin_text(field_text(origin));
    const std::string literal = host_text([&origin_text](char* out, std::size_t size) { return FNSQLFMT(origin_text.c_str(), out, size); });
    std::string statement;
    statement.reserve(kSelect.size() + literal.size() + kOrder.size());
    statement.append(kSelect).append(literal).append(kOrder);
    copy_terminated(w.loc_SQL, statement);

    const std::string issued(trim_trailing(field_text(w.loc_SQL)));
    VSD_SetSQL(w.host.file_MNDC, issued.c_str());
    if (const char* error = RTL_ErrorText(); error != nullptr && !is_blank(error)) {
        const char* backend = RTL_FileErrorText(w.host.file_MNDC);
        const std::string prompt = std::string(error) + " MNDC " + (backend ? backend : "");
        RTL_StopPrompt(prompt.c_str());
    }

    // Hundreds of rows a lookup: the loop compares whole numbers held in locals, which the
    // host's read-next cannot change, and leaves the last row's period number in PrdFila at the
    // end (a row's is never negative, so -1 says that no row was read).
    const MNDC_Record& row = *w.host.mndc;
    VSD_Table* const access = w.host.access_MNDC;
    const PeriodBounds sought = bounds_of(w.PrdBusca);
    std::int64_t period = -1;
    while (VSD_Next(access) == 0) {
        period = whole_period_number(row.FECHA);
        if (period < sought.below) continue;
        if (period > sought.above) break;
        w.LOC_TASA = w.process_is_p() ? row.VALOR_2 : row.VALOR_1;
        break;
    }
    if (period >= 0) w.PrdFila = static_cast<double>(period);
}

} // namespace trelm::calc
