// The data module's process-wide globals, the GLO_TAB_N entry buffer, and the descriptors of
// its per-thread items.
#include "host/vasdor.h"

extern "C" {

char GLO_ANO[GLO_TEXT_CAPACITY] = {};
char GLO_MES[GLO_TEXT_CAPACITY] = {};
char GLO_STRING[GLO_TEXT_CAPACITY] = {};
LONG GLO_NUMERO = 0;
REAL GLO_VALORES = 0.0;
REAL GLO_TASA = 0.0;

TAB_N_Entry GLO_TAB_N = {};

const VSD_Item MSP_RECORD = {"MSP:RECORD", VSD_RECORD};
const VSD_Item CMP_RECORD = {"CMP:RECORD", VSD_RECORD};
const VSD_Item PCPR_RECORD = {"PCPR:RECORD", VSD_RECORD};
const VSD_Item MNDC_RECORD = {"MNDC:RECORD", VSD_RECORD};
const VSD_Item RRU_RECORD = {"RRU:RECORD", VSD_RECORD};
const VSD_Item MSP = {"MSP", VSD_FILE};
const VSD_Item MNDC = {"MNDC", VSD_FILE};
const VSD_Item RRU = {"RRU", VSD_FILE};
const VSD_Item ACCESS_MNDC = {"ACCESS:MNDC", VSD_TABLE};

} // extern "C"
