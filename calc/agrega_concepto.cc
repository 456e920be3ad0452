// AgregaConcepto: posts the prepared line as an entry of GLO_TAB_N. A value not above 0 is
// set to 0 and not posted; a blank concept code is not posted and keeps its value. The four
// entry fields are written and the whole buffer appended, so the buffer's other fields travel
// with every entry as the host left them.
#include "calc/text.h"
#include "calc/work_area.h"

namespace trelm::calc {

void AgregaConcepto(WorkArea& w) {
    if (!(w.Vlr > 0.0)) {
        w.Vlr = 0.0;
        return;
    }
    if (trim_trailing(field_text(w.loc_Cpto)).empty()) return;
    assign_field(GLO_TAB_N.Concepto, field_text(w.loc_Cpto));
    GLO_TAB_N.Valor = w.Vlr;
    assign_field(GLO_TAB_N.Origen, field_text(w.loc_Orig));
    GLO_TAB_N.Factor = w.wFact;
    VSD_TAB_N_Add();
}

} // namespace trelm::calc
