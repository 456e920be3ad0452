// Link-time stand-in for a host's libbrantel.so: the names of brantel.h, defined and doing
// nothing (see vasdor_imports.cc). Never installed, never loaded.
#include "host/brantel.h"

extern "C" {

size_t FNSQLFMT(const char*, char* out, size_t out_size) {
    if (out_size != 0) out[0] = '\0';
    return 0;
}

size_t LEERVSV(const char*, int, const char*, const char*, const char*, const char*, const char*, char* out, size_t out_size) {
    if (out_size != 0) out[0] = '\0';
    return 0;
}

REAL O_SLDMSP(const char*, const char*, int, int, int) { return 0.0; }

} // extern "C"
