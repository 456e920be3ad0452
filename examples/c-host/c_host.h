/*
 * The control side of this example host: what its payroll program (driver.c) calls to put a
 * loan in place before TRELM and to read back what the call did. The module never sees these
 * functions; it speaks only the contract (trelm/host/vasdor.h, runtime.h, brantel.h).
 *
 * libvasdor.so holds the records, files, index rows, queue and the failure list; libbrantel.so
 * the settings and balances. Records, files, index rows, settings, balances and failures are
 * per thread, the GLO_ globals and the queue process-wide, as the contract has them.
 *
 * Ownership: every text and array passed in is copied, except the index rows, which the host
 * reads during the calls that follow and which must stay valid until chost_reset.
 */
#ifndef C_HOST_H
#define C_HOST_H

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <trelm/host/records.h>

#if defined(VASDOR_BUILD) || defined(BRANTEL_BUILD)
#define CHOST_API __attribute__((visibility("default")))
#else
#define CHOST_API
#endif

/* Puts text into a text field of capacity bytes (terminator included) as an assignment to a
 * host field does: cut to capacity - 1 bytes without splitting a UTF-8 character, the rest of
 * the field zero-filled. */
static inline void chost_put_text(char *field, size_t capacity, const char *text) {
    size_t n;
    if (capacity == 0) {
        return;
    }
    n = TEXT_cut_length(text, strlen(text), capacity - 1);
    memcpy(field, text, n);
    memset(field + n, 0, capacity - n);
}

/* One row of the index table MNDC. */
struct chost_index_row {
    const char *origin; /* ORIGEN, any text; the module's statement selects rows by it */
    DATE date;          /* FECHA */
    REAL valor_1;       /* VALOR_1 */
    REAL valor_2;       /* VALOR_2 */
};

/* Back to a fresh host on this thread and in the process: zero-filled records, globals and
 * entry buffer, an empty queue, no loan row, no index table, no failures. */
CHOST_API void chost_reset(void);

/* The loan master row that TRELM works on: stored as the current row of MSP and fetched into
 * MSP_RECORD, so that VSD_Rewrite(MSP) overwrites the stored row. */
CHOST_API void chost_fetch_loan(const MSP_Record *row);

/* The current row of MSP as stored now, and how many times it was rewritten. */
CHOST_API const MSP_Record *chost_stored_loan(int *rewrites);

/* The index table MNDC: count rows, in the order given. rows NULL: there is no table, and
 * every statement on it fails. */
CHOST_API void chost_set_index(const struct chost_index_row *rows, size_t count);

/* Where RRU appends go: one line each, without the spaces that pad it. NULL: counted only. */
CHOST_API void chost_set_trace(FILE *sink);

/* The entries appended to GLO_TAB_N, oldest first. */
CHOST_API size_t chost_queue_length(void);
CHOST_API const TAB_N_Entry *chost_queue_entry(size_t index);

/* The host operations on this thread that did not do their work since chost_reset, each with
 * why, oldest first. The module examines none of them: this list is how the host knows. */
CHOST_API size_t chost_failure_count(void);
CHOST_API const char *chost_failure(size_t index);
/* Notes one failure (printf-style); for the two libraries of this host. */
CHOST_API void chost_note_failure(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* libbrantel.so: settings behind LEERVSV and the current loan's balances behind O_SLDMSP. */
CHOST_API void chost_reset_library(void);
CHOST_API int chost_set_setting(const char *key, const char *value);
CHOST_API void chost_set_balances(const char *loan, REAL outstanding, REAL interest_base, REAL im_base);

#endif /* C_HOST_H */
