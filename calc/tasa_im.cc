// TasaIM: the rate of the iM line, a percentage per year.
//
// A fixed rate is CMP.Tasa_iM. An index-linked one is the month's MNDC value of CMP.Origen_iM
// (CMP.Tasa_iM standing in when there is none), raised by CMP.Ptos_iM whole when flag
// SumaPtos_iM is "S", and converted from a yearly rate payable quarterly in advance into the
// nominal yearly rate with monthly compounding:
//
//   1 / (1 - r/400) is the growth over a quarter, its 4th power the growth over a year, the
//   12th root of that the growth over a month, and 1200 * (monthly growth - 1) the result.
//
// A value that is not above 0 before or after its points stays unconverted at CMP.Tasa_iM. So
// does a rate of 400 or more, whose quarterly growth would be infinite or negative: converting
// it could only post an infinite or meaningless line.
#include <cmath>

#include "calc/text.h"
#include "calc/trace_text.h"
#include "calc/work_area.h"

namespace trelm::calc {
namespace {

// One twelfth: the decimal quotient 1 / 12 carried to the nearest REAL.
constexpr double kOneTwelfth = 1.0 / 12.0;
// From this rate on, 1 - rate / 400 is no longer positive.
constexpr double kLargestConvertible = 400.0;

} // namespace

void TasaIM(WorkArea& w) {
    const CMP_Record& cmp = *w.host.cmp;
    w.wiNT = w.LOC_TASA = cmp.Tasa_iM;
    if (!code_is(field_text(cmp.TpTasa), "Moneda")) return;

    BuscaIndice(w, cmp.Origen_iM);
    if (!(w.LOC_TASA > 0.0)) return;
    if (code_is(field_text(cmp.SumaPtos_iM), "S")) w.LOC_TASA = w.LOC_TASA + cmp.Ptos_iM;
    if (!(w.LOC_TASA > 0.0) || !(w.LOC_TASA < kLargestConvertible)) return;

    w.wiNT = w.LOC_TASA;
    w.DivTasa = w.LOC_TASA / 400.0;
    w.DivTota = 1.0 - w.DivTasa;
    w.EXPO4 = std::pow(1.0 / w.DivTota, 4.0);
    w.Exp = kOneTwelfth;
    w.EXPO12 = std::pow(w.EXPO4, w.Exp);
    w.wiNT = (w.EXPO12 - 1.0) * 12.0 * 100.0;
    if (w.tracing()) {
        EscribeTraza(w, trace_text(" LOC:TASA ", w.LOC_TASA, " EXPO4$ ", w.EXPO4, " DivTasa$ ", w.DivTasa, " DivTota$ ", w.DivTota,
                                   " EXPO12$ ", w.EXPO12, " Exp$ ", w.Exp, " wiNT ", w.wiNT));
    }
}

} // namespace trelm::calc
