// Link-time stand-in for a host's libvasdor.so: every name of vasdor.h and runtime.h, defined
// and doing nothing. The module is linked against it (and against brantel_imports.cc) so that
// it builds with --no-undefined and records NEEDED libvasdor.so without building any host;
// at run time the loader binds the module to the host's own library of that soname. Never
// installed, never loaded: it lives in a folder of its own in the build tree.
#include "host/runtime.h"

extern "C" {

char GLO_ANO[GLO_TEXT_CAPACITY];
char GLO_MES[GLO_TEXT_CAPACITY];
char GLO_STRING[GLO_TEXT_CAPACITY];
LONG GLO_NUMERO;
REAL GLO_VALORES;
REAL GLO_TASA;
TAB_N_Entry GLO_TAB_N;

const VSD_Item MSP_RECORD = {"MSP:RECORD", VSD_RECORD};
const VSD_Item CMP_RECORD = {"CMP:RECORD", VSD_RECORD};
const VSD_Item PCPR_RECORD = {"PCPR:RECORD", VSD_RECORD};
const VSD_Item MNDC_RECORD = {"MNDC:RECORD", VSD_RECORD};
const VSD_Item RRU_RECORD = {"RRU:RECORD", VSD_RECORD};
const VSD_Item MSP = {"MSP", VSD_FILE};
const VSD_Item MNDC = {"MNDC", VSD_FILE};
const VSD_Item RRU = {"RRU", VSD_FILE};
const VSD_Item ACCESS_MNDC = {"ACCESS:MNDC", VSD_TABLE};

void* RTL_Instance(const VSD_Item*) { return nullptr; }
const char* RTL_ErrorText(void) { return ""; }
const char* RTL_FileErrorText(VSD_File*) { return ""; }
void RTL_StopPrompt(const char*) {}

int VSD_SetSQL(VSD_File*, const char*) { return 1; }
BYTE VSD_Next(VSD_Table*) { return 1; }
int VSD_Append(VSD_File*) { return 1; }
int VSD_Rewrite(VSD_File*) { return 1; }
int VSD_TAB_N_Add(void) { return 1; }

} // extern "C"
