/*
 * libvasdor.so of this example host: the globals, the per-thread records, files and table
 * manager, the queue GLO_TAB_N and the operations the module applies to them
 * (trelm/host/vasdor.h, runtime.h), all in memory.
 *
 * Each operation that does its work answers 0 and leaves empty error texts; one that does not
 * answers non-zero, sets the runtime error text (and the file's own text) and notes the
 * failure in the thread's failure list (c_host.h), since the module examines the answers of
 * the appends and the rewrite not at all.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <trelm/host/runtime.h>
#include <trelm/host/vasdor.h>

#include "c_host.h"
#include "index_table.h"

/* ---- The process-wide globals and the item descriptors. ---- */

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

/* ---- The calling thread's instances. ---- */

#define TEXT_CAPACITY 256
#define MAX_FAILURES 16

struct VSD_File {
    const char *name;
    char error[TEXT_CAPACITY]; /* the back end's text of the last operation; "" after success */
};

struct VSD_Table {
    struct index_result result; /* the last statement's rows */
    size_t next;                /* the next of them to deliver */
    int have_result;            /* 0: no statement succeeded since the last one was set */
};

struct thread_state {
    MSP_Record msp;
    CMP_Record cmp;
    PCPR_Record pcpr;
    MNDC_Record mndc;
    RRU_Record rru;
    VSD_File msp_file, mndc_file, rru_file;
    VSD_Table access_mndc;
    char error_text[TEXT_CAPACITY];

    MSP_Record stored_loan; /* the current row of MSP, as stored */
    int loan_fetched;
    int rewrites;
    const struct chost_index_row *index; /* NULL: there is no MNDC table */
    size_t index_count;
    FILE *trace;
    char failures[MAX_FAILURES][TEXT_CAPACITY];
    size_t failure_count;
};

/* _Thread_local in the default (dynamic) model: the library can be opened at any time. */
static _Thread_local struct thread_state state = {
    .msp_file = {"MSP", ""}, .mndc_file = {"MNDC", ""}, .rru_file = {"RRU", ""}};

/* ---- The queue, process-wide. ---- */

static TAB_N_Entry *queue;
static size_t queue_length, queue_capacity;

/* ---- Failures. ---- */

void chost_note_failure(const char *format, ...) {
    va_list args;
    if (state.failure_count == MAX_FAILURES) {
        return; /* the list is full; the earliest failures are kept */
    }
    va_start(args, format);
    vsnprintf(state.failures[state.failure_count++], TEXT_CAPACITY, format, args);
    va_end(args);
}

size_t chost_failure_count(void) { return state.failure_count; }

const char *chost_failure(size_t index) { return index < state.failure_count ? state.failures[index] : ""; }

static void begin_operation(VSD_File *file) {
    state.error_text[0] = '\0';
    if (file != NULL) {
        file->error[0] = '\0';
    }
}

/* Records that operation op failed with the runtime text and the back end's text; answers 1. */
static int fail(const char *op, VSD_File *file, const char *runtime_text, const char *backend_text) {
    chost_put_text(state.error_text, sizeof state.error_text, runtime_text);
    if (file != NULL) {
        chost_put_text(file->error, sizeof file->error, backend_text);
    }
    chost_note_failure("%s: %s (%s)", op, runtime_text, backend_text);
    return 1;
}

/* ---- The runtime services (runtime.h). ---- */

void *RTL_Instance(const VSD_Item *item) {
    if (item == &MSP_RECORD) return &state.msp;
    if (item == &CMP_RECORD) return &state.cmp;
    if (item == &PCPR_RECORD) return &state.pcpr;
    if (item == &MNDC_RECORD) return &state.mndc;
    if (item == &RRU_RECORD) return &state.rru;
    if (item == &MSP) return &state.msp_file;
    if (item == &MNDC) return &state.mndc_file;
    if (item == &RRU) return &state.rru_file;
    if (item == &ACCESS_MNDC) return &state.access_mndc;
    chost_note_failure("RTL_Instance: an item this host does not know");
    return NULL;
}

const char *RTL_ErrorText(void) { return state.error_text; }

const char *RTL_FileErrorText(VSD_File *file) { return file != NULL ? file->error : ""; }

void RTL_StopPrompt(const char *text) {
    fprintf(stderr, "c-host: stop: %s\n", text != NULL ? text : "");
    fflush(stderr);
}

/* ---- The operations (vasdor.h). ---- */

static void drop_result(VSD_Table *table) {
    free(table->result.rows);
    table->result.rows = NULL;
    table->result.count = 0;
    table->next = 0;
    table->have_result = 0;
}

int VSD_SetSQL(VSD_File *file, const char *statement) {
    const char *why = "";
    if (file != &state.mndc_file) {
        begin_operation(NULL);
        return fail("VSD_SetSQL", NULL, "not the MNDC file of this thread", "");
    }
    begin_operation(file);
    /* Whatever happens next, the earlier result is gone: a failed statement delivers no row. */
    drop_result(&state.access_mndc);
    if (statement == NULL) {
        return fail("VSD_SetSQL on MNDC", file, "SQL statement failed", "no statement given");
    }
    if (state.index == NULL) {
        return fail("VSD_SetSQL on MNDC", file, "SQL statement failed", "no such table: MNDC");
    }
    if (index_run(statement, state.index, state.index_count, &state.access_mndc.result, &why) != 0) {
        return fail("VSD_SetSQL on MNDC", file, "SQL statement failed", why);
    }
    state.access_mndc.have_result = 1;
    return 0;
}

BYTE VSD_Next(VSD_Table *table) {
    const struct chost_index_row *row;
    if (table != &state.access_mndc) {
        begin_operation(NULL);
        return (BYTE)fail("VSD_Next", NULL, "not the ACCESS:MNDC table of this thread", "");
    }
    begin_operation(&state.mndc_file);
    if (!table->have_result || table->next == table->result.count) {
        return 1; /* no row: the end of the result, or no result after a failed statement */
    }
    row = &state.index[table->result.rows[table->next++]];
    state.mndc.FECHA = row->date;
    chost_put_text(state.mndc.ORIGEN, sizeof state.mndc.ORIGEN, row->origin);
    state.mndc.VALOR_1 = row->valor_1;
    state.mndc.VALOR_2 = row->valor_2;
    return 0;
}

int VSD_Append(VSD_File *file) {
    size_t n = RRU_LINEA_WIDTH;
    if (file != &state.rru_file) {
        begin_operation(NULL);
        return fail("VSD_Append", NULL, "not the RRU file of this thread", "");
    }
    begin_operation(file);
    while (n > 0 && state.rru.LINEA[n - 1] == ' ') {
        --n;
    }
    if (state.trace != NULL &&
        (fwrite(state.rru.LINEA, 1, n, state.trace) != n || fputc('\n', state.trace) == EOF)) {
        return fail("VSD_Append on RRU", file, "append to RRU did not land", "the trace file refused the line");
    }
    return 0;
}

int VSD_Rewrite(VSD_File *file) {
    if (file != &state.msp_file) {
        begin_operation(NULL);
        return fail("VSD_Rewrite", NULL, "not the MSP file of this thread", "");
    }
    begin_operation(file);
    if (!state.loan_fetched) {
        return fail("VSD_Rewrite on MSP", file, "rewrite of the MSP row did not land", "no row was fetched");
    }
    state.stored_loan = state.msp; /* the whole buffer overwrites the row */
    ++state.rewrites;
    return 0;
}

int VSD_TAB_N_Add(void) {
    begin_operation(NULL);
    if (queue_length == queue_capacity) {
        size_t capacity = queue_capacity != 0 ? 2 * queue_capacity : 16;
        TAB_N_Entry *grown = realloc(queue, capacity * sizeof *grown);
        if (grown == NULL) {
            return fail("VSD_TAB_N_Add", NULL, "append to GLO:TAB_N did not land", "out of memory");
        }
        queue = grown;
        queue_capacity = capacity;
    }
    queue[queue_length++] = GLO_TAB_N; /* the whole entry buffer */
    return 0;
}

/* ---- The control side (c_host.h). ---- */

void chost_reset(void) {
    drop_result(&state.access_mndc);
    memset(&state.msp, 0, sizeof state.msp);
    memset(&state.cmp, 0, sizeof state.cmp);
    memset(&state.pcpr, 0, sizeof state.pcpr);
    memset(&state.mndc, 0, sizeof state.mndc);
    memset(&state.rru, 0, sizeof state.rru);
    memset(&state.stored_loan, 0, sizeof state.stored_loan);
    state.msp_file.error[0] = state.mndc_file.error[0] = state.rru_file.error[0] = '\0';
    state.error_text[0] = '\0';
    state.loan_fetched = 0;
    state.rewrites = 0;
    state.index = NULL;
    state.index_count = 0;
    state.failure_count = 0;

    memset(GLO_ANO, 0, sizeof GLO_ANO);
    memset(GLO_MES, 0, sizeof GLO_MES);
    memset(GLO_STRING, 0, sizeof GLO_STRING);
    GLO_NUMERO = 0;
    GLO_VALORES = 0.0;
    GLO_TASA = 0.0;
    memset(&GLO_TAB_N, 0, sizeof GLO_TAB_N);
    queue_length = 0;
}

void chost_fetch_loan(const MSP_Record *row) {
    state.stored_loan = *row;
    state.msp = *row;
    state.loan_fetched = 1;
}

const MSP_Record *chost_stored_loan(int *rewrites) {
    if (rewrites != NULL) {
        *rewrites = state.rewrites;
    }
    return &state.stored_loan;
}

void chost_set_index(const struct chost_index_row *rows, size_t count) {
    drop_result(&state.access_mndc);
    state.index = rows;
    state.index_count = rows != NULL ? count : 0;
}

void chost_set_trace(FILE *sink) { state.trace = sink; }

size_t chost_queue_length(void) { return queue_length; }

const TAB_N_Entry *chost_queue_entry(size_t index) { return index < queue_length ? &queue[index] : NULL; }
