/*
 * The reference host and the module opened with dlopen by a process that links none of them,
 * as a host written in another language, a plug-in or a script would open them:
 *
 *   load_anywhere_test local|global LIBVASDOR LIBBRANTEL LIBTRELM
 *
 * Opens libvasdor.so and libbrantel.so with RTLD_NOW and RTLD_LOCAL or RTLD_GLOBAL, then
 * libtrelm.so with RTLD_NOW | RTLD_LOCAL, and calls TRELM once on the main thread and once on a
 * thread started after the libraries were opened: each call must post its lines through the
 * very globals the host library exports. Prints what failed and exits non-zero.
 */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "host/records.h"
#include "host/vasdor.h"

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* What the test reaches through dlsym. */
struct Host {
    void *(*instance)(const VSD_Item *);
    const VSD_Item *cmp_record;
    char *glo_string;
    LONG *glo_numero;
    REAL *glo_valores;
    TAB_N_Entry *glo_tab_n;
    void (*trelm)(void);
};

static void *open_library(const char *path, int mode) {
    void *handle = dlopen(path, mode);
    if (handle == NULL) {
        fprintf(stderr, "load_anywhere_test: dlopen %s: %s\n", path, dlerror());
    }
    return handle;
}

static void *symbol(void *handle, const char *name) {
    void *found = dlsym(handle, name);
    if (found == NULL) {
        fprintf(stderr, "load_anywhere_test: dlsym %s: %s\n", name, dlerror());
        ++failures;
    }
    return found;
}

/*
 * One loan of process type P at the fixed rate 1.5 % a month: 10 installments of a balance of
 * 500,000 post k = 50,000 and then i = 500,000 x 0.015 = 7,500, which the entry buffer holds
 * after the call. The CMP record is the calling thread's.
 */
static void call_once(const struct Host *h, const char *where) {
    CMP_Record *cmp = (CMP_Record *)h->instance(h->cmp_record);
    CHECK(cmp != NULL);
    if (cmp == NULL) {
        return;
    }
    strcpy(cmp->Cpto_k, "K1");
    strcpy(cmp->Cpto_i, "I1");
    strcpy(cmp->TpTasa, "Fija");
    cmp->Tasa_i = 1.5;
    strcpy(h->glo_string, "P");
    *h->glo_numero = 10;
    *h->glo_valores = 500000.0;
    memset(h->glo_tab_n, 0, sizeof *h->glo_tab_n);

    h->trelm();

    if (strcmp(h->glo_tab_n->Concepto, "I1") != 0 || h->glo_tab_n->Valor != 500000.0 * 0.015 ||
        h->glo_tab_n->Factor != 1.5) {
        fprintf(stderr, "load_anywhere_test: %s: the entry buffer holds '%s' %.17g %.17g, not 'I1' 7500 1.5\n",
                where, h->glo_tab_n->Concepto, (double)h->glo_tab_n->Valor, (double)h->glo_tab_n->Factor);
        ++failures;
    }
}

static void *call_on_thread(void *arg) {
    call_once((const struct Host *)arg, "second thread");
    return NULL;
}

int main(int argc, char **argv) {
    if (argc != 5 || (strcmp(argv[1], "local") != 0 && strcmp(argv[1], "global") != 0)) {
        fprintf(stderr, "usage: load_anywhere_test local|global LIBVASDOR LIBBRANTEL LIBTRELM\n");
        return 2;
    }
    const int scope = strcmp(argv[1], "global") == 0 ? RTLD_GLOBAL : RTLD_LOCAL;
    void *vasdor = open_library(argv[2], RTLD_NOW | scope);
    void *brantel = open_library(argv[3], RTLD_NOW | scope);
    void *module = vasdor && brantel ? open_library(argv[4], RTLD_NOW | RTLD_LOCAL) : NULL;
    if (module == NULL) {
        return 1;
    }

    struct Host h;
    /* POSIX: a function pointer from dlsym goes through memcpy, which -Wpedantic accepts. */
    void *instance = symbol(vasdor, "RTL_Instance");
    void *trelm = symbol(module, "TRELM");
    memcpy(&h.instance, &instance, sizeof instance);
    memcpy(&h.trelm, &trelm, sizeof trelm);
    h.cmp_record = (const VSD_Item *)symbol(vasdor, "CMP_RECORD");
    h.glo_string = (char *)symbol(vasdor, "GLO_STRING");
    h.glo_numero = (LONG *)symbol(vasdor, "GLO_NUMERO");
    h.glo_valores = (REAL *)symbol(vasdor, "GLO_VALORES");
    h.glo_tab_n = (TAB_N_Entry *)symbol(vasdor, "GLO_TAB_N");
    if (failures != 0) {
        return 1;
    }

    call_once(&h, "main thread");
    pthread_t thread;
    CHECK(pthread_create(&thread, NULL, call_on_thread, &h) == 0);
    if (failures == 0) {
        CHECK(pthread_join(thread, NULL) == 0);
    }

    dlclose(module);
    dlclose(brantel);
    dlclose(vasdor);
    if (failures == 0) {
        printf("load_anywhere_test: %s: loaded and called on two threads\n", argv[1]);
    }
    return failures == 0 ? 0 : 1;
}
