/*
 * The example host's payroll program: loads the installed module libtrelm.so, settles three
 * loans with it and prints what it posted.
 *
 *   c_host_demo [MODULE]      (MODULE: the module to load; default: the one it was built with)
 *
 * For each loan, on standard output, tab-separated:
 *   line  LOAN  CONCEPTO  VALOR  ORIGEN  FACTOR     one per entry appended to GLO_TAB_N
 *   row   LOAN  VLR_K  REWRITES                     the loan row as stored after the call
 * Numbers are written with the fewest decimals that read back as the same double. Trace lines
 * and stop prompts go to standard error. Exit status: 0 done; 1 the module could not be
 * loaded, or a host operation failed during a call (each failure is printed).
 *
 * This program links libvasdor.so and libbrantel.so, so both are loaded before the module:
 * the module's NEEDED entries for them are satisfied by these very libraries.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <trelm/host/runtime.h>

#include "c_host.h"
#include "loans.h"

#ifndef TRELM_MODULE_PATH
#error "TRELM_MODULE_PATH names the module to load; the build sets it"
#endif

/* Writes value in fixed notation with the fewest decimals that read back as exactly the same
 * double (100000, 0.48, 126315.78947368421); in exponent notation when no such text fits. */
static const char *shortest(double value, char buffer[64]) {
    int decimals;
    for (decimals = 0; decimals <= 20; ++decimals) {
        if (snprintf(buffer, 64, "%.*f", decimals, value) < 64 && strtod(buffer, NULL) == value) {
            return buffer;
        }
    }
    snprintf(buffer, 64, "%.17g", value);
    return buffer;
}

/* Puts the loan in place on this thread: the globals, the records, the settings, the
 * balances and the index table. The queue starts empty: taking the earlier loan's entries out
 * is the host's job, not the module's. */
static void put_loan(const struct loan *loan) {
    chost_reset();
    chost_reset_library();
    chost_put_text(GLO_ANO, sizeof GLO_ANO, loan->ano);
    chost_put_text(GLO_MES, sizeof GLO_MES, loan->mes);
    chost_put_text(GLO_STRING, sizeof GLO_STRING, loan->string);
    chost_fetch_loan(&loan->msp);
    *(CMP_Record *)RTL_Instance(&CMP_RECORD) = loan->cmp;
    *(PCPR_Record *)RTL_Instance(&PCPR_RECORD) = loan->pcpr;
    chost_set_index(loan->index, loan->index_count);
    chost_set_setting("MSP:DEBUGTRELM", loan->trace_setting);
    chost_set_balances(loan->msp.N_PRESTAMO, loan->outstanding, loan->interest_base, loan->im_base);
}

/* Prints what the call posted and wrote; answers the number of host failures it saw. */
static size_t report(const struct loan *loan) {
    char a[64], b[64];
    size_t i;
    int rewrites = 0;
    const MSP_Record *row = chost_stored_loan(&rewrites);
    for (i = 0; i < chost_queue_length(); ++i) {
        const TAB_N_Entry *e = chost_queue_entry(i);
        printf("line\t%s\t%s\t%s\t%s\t%s\n", loan->name, e->Concepto, shortest(e->Valor, a), e->Origen,
               shortest(e->Factor, b));
    }
    printf("row\t%s\t%s\t%d\n", loan->name, shortest(row->VLR_K, a), rewrites);
    for (i = 0; i < chost_failure_count(); ++i) {
        fprintf(stderr, "c-host: %s: %s\n", loan->name, chost_failure(i));
    }
    return chost_failure_count();
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : TRELM_MODULE_PATH;
    void (*trelm)(void);
    void *module, *symbol;
    size_t i, failures = 0;

    if (argc > 2) {
        fprintf(stderr, "usage: c_host_demo [MODULE]\n");
        return 2;
    }
    module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL) {
        fprintf(stderr, "c-host: cannot load the module: %s\n", dlerror());
        return 1;
    }
    symbol = dlsym(module, "TRELM");
    if (symbol == NULL) {
        fprintf(stderr, "c-host: the module %s has no procedure TRELM: %s\n", path, dlerror());
        return 1;
    }
    memcpy(&trelm, &symbol, sizeof trelm); /* a function pointer from dlsym, -Wpedantic clean */

    chost_set_trace(stderr);
    for (i = 0; i < loan_count; ++i) {
        fprintf(stderr, "== %s\n", loans[i].name);
        put_loan(&loans[i]);
        trelm();
        failures += report(&loans[i]);
    }
    chost_reset();
    dlclose(module);
    return failures == 0 ? 0 : 1;
}
