// TasaInteres: the rate of the i line, a percentage per month.
//
// A fixed rate is CMP.Tasa_i. An index-linked rate (rate type "Moneda") is GLO_TASA for rate
// source F, otherwise the month's MNDC value of CMP.Origen_i, with CMP.Tasa_i standing in when
// there is none; a value of exactly 0 means no rate. Flag SumaPtos_i "S" adds one twelfth of
// the yearly points. wiNT takes the result only when it is above 0; LOC_TASA keeps the rate as
// determined, which the run sequence tests.
#include "calc/run_codes.h"
#include "calc/text.h"
#include "calc/trace_text.h"
#include "calc/work_area.h"

namespace trelm::calc {

void TasaInteres(WorkArea& w) {
    const CMP_Record& cmp = *w.host.cmp;
    w.wiNT = w.LOC_TASA = cmp.Tasa_i;
    if (!code_is(field_text(cmp.TpTasa), "Moneda")) return;

    if (is_rate_source_f(w.loc_tpFuente)) {
        w.LOC_TASA = GLO_TASA;
    } else {
        BuscaIndice(w, cmp.Origen_i);
    }
    if (w.LOC_TASA == 0.0) return;
    if (w.tracing()) EscribeTraza(w, trace_text(" LOC:TASA ", w.LOC_TASA));

    if (code_is(field_text(cmp.SumaPtos_i), "S")) w.LOC_TASA = w.LOC_TASA + cmp.Ptos_i / 12.0;
    if (!(w.LOC_TASA > 0.0)) return;
    if (w.tracing()) EscribeTraza(w, trace_text(" LOC:TASA ", w.LOC_TASA));
    w.wiNT = w.LOC_TASA;
}

} // namespace trelm::calc
