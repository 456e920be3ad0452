// TRELM, the module's one exported procedure, and the run sequence of one call.
#include <memory>
#include <new>

#include "calc/decimal.h"
#include "calc/host_text.h"
#include "calc/run_codes.h"
#include "calc/text.h"
#include "calc/trace_text.h"
#include "calc/work_area.h"
#include "host/brantel.h"
#include "host/module.h"

namespace trelm::calc {
namespace {

// Setting that switches tracing on.
constexpr const char* kTraceSwitchKey = "MSP:DEBUGTRELM";

// The process type and the rate source: the first two characters of GLO_STRING once its
// trailing blanks are removed, each a space where there is no such character.
void take_run_codes(WorkArea& w) {
    const RunCodes codes = read_run_codes(field_text(GLO_STRING));
    w.loc_tpProceso = codes.process_type;
    w.loc_tpFuente = codes.rate_source;
}

// The trace switch: the setting's text read as a number, its whole part's low 8 bits.
void read_trace_switch(WorkArea& w) {
    const std::string value = host_text(
        [](char* out, std::size_t size) { return LEERVSV(kTraceSwitchKey, 0, nullptr, nullptr, nullptr, nullptr, nullptr, out, size); });
    w.loc_Traza = text_to_decimal(value).low_byte();
}

} // namespace

void run_sequence(WorkArea& w) {
    const MSP_Record& msp = *w.host.msp;
    take_run_codes(w);
    read_trace_switch(w);
    if (w.tracing()) {
        EscribeTraza(w, trace_text(" INICIA TRELM ", field_text(msp.N_PRESTAMO), " EMPLEADO ", field_text(msp.EMPLEADO), " loc:tpProceso ",
                                   std::string_view(&w.loc_tpProceso, 1), " Ano ", field_text(GLO_ANO), " Mes ", field_text(GLO_MES)));
    }

    w.fACTOR = 1.0;
    w.fACTORi = 1.0;
    if (!w.process_is_p()) ProrrateaDias(w);
    if (w.tracing()) {
        EscribeTraza(w, trace_text(" fACTOR$ ", w.fACTOR, " dIAS$ ", w.dIAS, " fACTORi$ ", w.fACTORi, " dIASI$ ", w.dIASI));
    }

    TasaInteres(w);
    if (w.LOC_TASA > 0.0) {
        CalculaConceptos(w);
    } else if (w.tracing()) {
        EscribeTraza(w, trace_text(" Prestamo", field_text(msp.N_PRESTAMO), " EMPLEADO ", field_text(msp.EMPLEADO),
                                   " Tasa No Generada para Ano ", field_text(GLO_ANO), " Mes ", field_text(GLO_MES)));
    }
}

} // namespace trelm::calc

// Nothing may leave this C boundary: an exception or a host failure ends the call quietly, and
// a call that cannot get its work area does nothing at all.
extern "C" __attribute__((visibility("default"))) void TRELM(void) {
    try {
        auto w = std::unique_ptr<trelm::calc::WorkArea>(new (std::nothrow) trelm::calc::WorkArea());
        if (!w || !w->host.bind()) return;
        trelm::calc::run_sequence(*w);
    } catch (...) {
    }
}
