// BuscaIndice: the index value of one origin for the period month, read from MNDC.
//
// The statement selects the origin's rows in date order; the scan skips rows of earlier months,
// takes the first row of the month sought (VALOR_2 for process type P, VALOR_1 otherwise) and
// stops at the first row of a later month. Months are compared as period numbers (YYYYMM).
// A failed statement shows the stop prompt and the scan still runs; when nothing matches,
// LOC_TASA keeps the caller's default.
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

} // namespace

void BuscaIndice(WorkArea& w, const char (&origin)[4]) {
    w.PrdBusca = period_number(text_to_decimal(field_text(GLO_ANO)), text_to_decimal(field_text(GLO_MES)));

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

    const MNDC_Record& row = *w.host.mndc;
    while (VSD_Next(w.host.access_MNDC) == 0) {
        w.PrdFila = period_number(row.FECHA);
        if (w.PrdFila < w.PrdBusca) continue;
        if (w.PrdFila > w.PrdBusca) break;
        w.LOC_TASA = w.process_is_p() ? row.VALOR_2 : row.VALOR_1;
        break;
    }
}

} // namespace trelm::calc
