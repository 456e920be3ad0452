// CalculaConceptos: the deduction lines of one loan, always prepared in the order k, i, S, iM.
//
//   k   capital installment   SldTtl / n_r_k × fACTOR                 factor reported 0
//   i   interest              SldInt × round6(wiNT / 100) × fACTORi   factor reported wiNT
//   S   yearly % of balance   SldTtl × round6(Tasa_S / 1200) × fACTOR factor reported Tasa_S
//   iM  second interest       base × round6(round4(iM) / 1200) × fACTOR  factor reported iM
//
// Only rates are rounded (decimal, halves away from zero); line values are never rounded. The
// k value, as the posting leaves it, is written to MSP.VLR_K and the loan row rewritten, except
// for process type P, which takes its count, balance and interest base from the caller and has
// no iM line. A count not above 0 stops before any line.
#include "calc/balances.h"
#include "calc/decimal.h"
#include "calc/text.h"
#include "calc/trace_text.h"
#include "calc/work_area.h"

namespace trelm::calc {
namespace {

void post_installment(WorkArea& w) {
    MSP_Record& msp = *w.host.msp;
    const CMP_Record& cmp = *w.host.cmp;
    w.VlrT = w.SldTtl / w.n_r_k;
    w.Vlr = w.SldTtl / w.n_r_k * w.fACTOR;
    assign_field(w.loc_Cpto, field_text(cmp.Cpto_k));
    if (w.tracing()) {
        EscribeTraza(w, trace_text(" SldTtl$ ", w.SldTtl, " n_r_k$ ", w.n_r_k, " MSP:MONTO_T ", msp.MONTO_T, " VlrT$ ", w.VlrT, " Vlr$ ",
                                   w.Vlr, " CMP:Cpto_k ", field_text(cmp.Cpto_k)));
    }
    AgregaConcepto(w);
    if (!w.process_is_p()) {
        msp.VLR_K = w.Vlr;
        VSD_Rewrite(w.host.file_MSP);
    }
}

void post_interest(WorkArea& w) {
    const CMP_Record& cmp = *w.host.cmp;
    w.SldInt = w.process_is_p() ? GLO_VALORES : request_balance(w, Balance::interest_base);
    assign_field(w.loc_Orig, field_text(cmp.Origen_i));
    w.wFact = w.wiNT;
    w.wFactRnd = round_real(w.wiNT / 100.0, 6);
    assign_field(w.loc_Cpto, field_text(cmp.Cpto_i));
    w.Vlr = w.SldInt * w.wFactRnd * w.fACTORi;
    if (w.tracing()) {
        EscribeTraza(w, trace_text(" SldTtl$ ", w.SldTtl, " wiNT ", w.wiNT, " wFact$ ", w.wFactRnd, " Vlr$ ", w.Vlr, " CMP:Cpto_i ",
                                   field_text(cmp.Cpto_i), " SldInt$ ", w.SldInt));
    }
    AgregaConcepto(w);
}

void post_balance_percentage(WorkArea& w) {
    const CMP_Record& cmp = *w.host.cmp;
    assign_field(w.loc_Orig, "");
    w.wFactRnd = round_real(cmp.Tasa_S / 1200.0, 6);
    w.wFact = cmp.Tasa_S;
    assign_field(w.loc_Cpto, field_text(cmp.Cpto_S));
    w.Vlr = w.SldTtl * w.wFactRnd * w.fACTOR;
    if (w.tracing()) {
        EscribeTraza(w, trace_text(" SldTtl$ ", w.SldTtl, " wFact ", w.wFact, " wFact$ ", w.wFactRnd, " Vlr$ ", w.Vlr, " CMP:Cpto_S ",
                                   field_text(cmp.Cpto_S)));
    }
    AgregaConcepto(w);
}

void post_second_interest(WorkArea& w) {
    const CMP_Record& cmp = *w.host.cmp;
    assign_field(w.loc_Cpto, field_text(cmp.Cpto_iM));
    TasaIM(w);
    if (!(w.wiNT > 0.0)) return;
    assign_field(w.loc_Orig, field_text(cmp.Origen_iM));
    w.wFact = w.wiNT;
    w.wiNT = round_real(w.wiNT, 4);
    w.wFactRnd = round_real(w.wiNT / 1200.0, 6);
    w.SldTtl = request_balance(w, Balance::im_base);
    if (!(w.SldTtl > 0.0)) return;
    w.Vlr = w.SldTtl * w.wFactRnd * w.fACTOR;
    if (w.tracing()) {
        EscribeTraza(w, trace_text(" SldTtl$ ", w.SldTtl, " wiNT ", w.wiNT, " wFact$ ", w.wFactRnd, " Vlr$ ", w.Vlr, " CMP:Cpto_iM ",
                                   field_text(cmp.Cpto_iM)));
    }
    AgregaConcepto(w);
}

} // namespace

void CalculaConceptos(WorkArea& w) {
    assign_field(w.loc_Orig, "");
    w.wFact = 0.0;
    CuotasSaldo(w);
    if (!(w.n_r_k > 0.0)) return;
    post_installment(w);
    post_interest(w);
    post_balance_percentage(w);
    if (w.process_is_p()) return;
    post_second_interest(w);
}

} // namespace trelm::calc
