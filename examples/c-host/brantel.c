/*
 * libbrantel.so of this example host: FNSQLFMT, LEERVSV and O_SLDMSP (trelm/host/brantel.h),
 * answered from the calling thread's settings and the current loan's balances.
 *
 * A request this host cannot answer (an unknown setting is not one: it answers "") answers the
 * empty text or 0, as the contract asks, and is noted in the failure list (c_host.h): the
 * module uses a balance as it comes, so only the host can tell a failed one from a real 0.
 */
#include <stdio.h>
#include <string.h>

#include <trelm/host/brantel.h>

#include "c_host.h"

#define MAX_SETTINGS 8
#define SETTING_CAPACITY 64

struct library_state {
    char keys[MAX_SETTINGS][SETTING_CAPACITY];
    char values[MAX_SETTINGS][SETTING_CAPACITY];
    size_t settings;
    char loan[sizeof ((MSP_Record *)0)->N_PRESTAMO]; /* the loan whose balances are below */
    REAL outstanding, interest_base, im_base;
};

static _Thread_local struct library_state state;

/* Writes text into out snprintf-style; answers the length of the whole text. */
static size_t write_text(const char *text, size_t length, char *out, size_t out_size) {
    if (out != NULL && out_size != 0) {
        size_t n = length < out_size - 1 ? length : out_size - 1;
        memcpy(out, text, n);
        out[n] = '\0';
    }
    return length;
}

/* The value as a standard SQL text literal: a quote, the value with every quote doubled, a
 * quote. The whole literal is counted even when out is too small for it. */
size_t FNSQLFMT(const char *value, char *out, size_t out_size) {
    size_t length = 0;
    const char *p;
    if (value == NULL) {
        chost_note_failure("FNSQLFMT: no value given");
        return write_text("", 0, out, out_size);
    }
    if (out == NULL) {
        out_size = 0;
    }
#define PUT(c)                          \
    do {                                \
        if (length + 1 < out_size) {    \
            out[length] = (c);          \
        }                               \
        ++length;                       \
    } while (0)
    PUT('\'');
    for (p = value; *p != '\0'; ++p) {
        if (*p == '\'') {
            PUT('\'');
        }
        PUT(*p);
    }
    PUT('\'');
#undef PUT
    if (out_size != 0) {
        out[length < out_size ? length : out_size - 1] = '\0';
    }
    return length;
}

/* A setting by its key; "" when there is none. The flag and the five texts select nothing in
 * this host. */
size_t LEERVSV(const char *key, int flag, const char *text1, const char *text2, const char *text3,
               const char *text4, const char *text5, char *out, size_t out_size) {
    size_t i;
    (void)flag, (void)text1, (void)text2, (void)text3, (void)text4, (void)text5;
    if (key == NULL) {
        chost_note_failure("LEERVSV: no key given");
        return write_text("", 0, out, out_size);
    }
    for (i = 0; i < state.settings; ++i) {
        if (strcmp(state.keys[i], key) == 0) {
            return write_text(state.values[i], strlen(state.values[i]), out, out_size);
        }
    }
    return write_text("", 0, out, out_size);
}

/* The three balances the module asks for, told apart by their selectors. */
REAL O_SLDMSP(const char *loan, const char *concept_code, int selector1, int selector2, int selector3) {
    if (loan == NULL || concept_code == NULL || strcmp(loan, state.loan) != 0) {
        chost_note_failure("O_SLDMSP: no balances are known for loan '%s'", loan != NULL ? loan : "(none)");
        return 0.0;
    }
    if (selector1 == 0 && selector2 == 1 && selector3 == BRT_OMIT) return state.outstanding;
    if (selector1 == 6 && selector2 == 1 && selector3 == BRT_OMIT) return state.interest_base;
    if (selector1 == 0 && selector2 == 0 && selector3 == 1) return state.im_base;
    chost_note_failure("O_SLDMSP: no balance is known for the selectors (%d, %d, %d) of loan '%s'", selector1,
                       selector2, selector3, loan);
    return 0.0;
}

void chost_reset_library(void) { memset(&state, 0, sizeof state); }

int chost_set_setting(const char *key, const char *value) {
    if (state.settings == MAX_SETTINGS || strlen(key) >= SETTING_CAPACITY || strlen(value) >= SETTING_CAPACITY) {
        return 1;
    }
    snprintf(state.keys[state.settings], SETTING_CAPACITY, "%s", key);
    snprintf(state.values[state.settings], SETTING_CAPACITY, "%s", value);
    ++state.settings;
    return 0;
}

void chost_set_balances(const char *loan, REAL outstanding, REAL interest_base, REAL im_base) {
    chost_put_text(state.loan, sizeof state.loan, loan);
    state.outstanding = outstanding;
    state.interest_base = interest_base;
    state.im_base = im_base;
}
