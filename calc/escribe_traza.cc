// EscribeTraza: one trace line into RRU.LINEA, then the RRU record appended to the RRU file.
// The append's outcome is not examined: tracing never changes what the call computes.
#include <algorithm>
#include <cstring>

#include "calc/work_area.h"

namespace trelm::calc {

void EscribeTraza(WorkArea& w, std::string_view line) {
    char* out = w.host.rru->LINEA;
    const std::size_t n = std::min(line.size(), static_cast<std::size_t>(RRU_LINEA_WIDTH));
    std::memcpy(out, line.data(), n);
    std::memset(out + n, ' ', RRU_LINEA_WIDTH - n);
    VSD_Append(w.host.file_RRU);
}

} // namespace trelm::calc
