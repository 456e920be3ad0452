// EscribeTraza: one trace line into RRU.LINEA, then the RRU record appended to the RRU file.
// A line longer than the field is cut without splitting a UTF-8 character, and padded with
// spaces. The append's outcome is not examined: tracing never changes what the call computes.
#include <cstring>

#include "calc/work_area.h"

namespace trelm::calc {

void EscribeTraza(WorkArea& w, std::string_view line) {
    char* out = w.host.rru->LINEA;
    const std::size_t n = TEXT_cut_length(line.data(), line.size(), RRU_LINEA_WIDTH);
    std::memcpy(out, line.data(), n);
    std::memset(out + n, ' ', RRU_LINEA_WIDTH - n);
    VSD_Append(w.host.file_RRU);
}

} // namespace trelm::calc
