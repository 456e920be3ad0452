#include "calc/work_area.h"

#include "calc/run_codes.h"

namespace trelm::calc {
namespace {

template <typename T> bool lookup(T*& out, const VSD_Item& item) {
    out = static_cast<T*>(RTL_Instance(&item));
    return out != nullptr;
}

} // namespace

bool HostView::bind() {
    return lookup(msp, MSP_RECORD) && lookup(cmp, CMP_RECORD) && lookup(pcpr, PCPR_RECORD) && lookup(mndc, MNDC_RECORD) &&
           lookup(rru, RRU_RECORD) && lookup(file_MSP, MSP) && lookup(file_MNDC, MNDC) && lookup(file_RRU, RRU) &&
           lookup(access_MNDC, ACCESS_MNDC);
}

bool WorkArea::process_is_p() const { return is_process_type_p(loc_tpProceso); }

} // namespace trelm::calc
