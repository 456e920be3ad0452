/*
 * BRANTEL, the host's function library: the three functions the TRELM module calls.
 *
 * A host ships this as libbrantel.so; libtrelm.so binds to the names below when it is loaded.
 *
 * Ownership: texts go in by value, read during the call only. A text result is written into
 * the caller's buffer, snprintf-style: at most out_size - 1 characters and a terminator
 * (nothing when out_size is 0); the answer is the length of the whole result, so a caller
 * whose buffer was too small calls again with a larger one.
 *
 * Threads: callable from any thread; each call uses the calling thread's state.
 * Errors: no function throws or aborts; a failure gives the empty text or a balance of 0.
 */
#ifndef TRELM_HOST_BRANTEL_H
#define TRELM_HOST_BRANTEL_H

#include <stddef.h>

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(BRANTEL_BUILD)
#define BRANTEL_API __attribute__((visibility("default")))
#else
#define BRANTEL_API
#endif

/* Stands for an optional BYTE or text argument that is left out. */
#define BRT_OMIT (-1)

/*
 * The value as a complete SQL text literal: quoted, every quote inside it escaped, so that a
 * statement that compares a column with the result compares it with exactly the value.
 */
BRANTEL_API size_t FNSQLFMT(const char* value, char* out, size_t out_size);

/*
 * The value of the setting named key; "" for a setting that does not exist. flag is a BYTE or
 * BRT_OMIT; text1 to text5 are optional texts, NULL when left out.
 */
BRANTEL_API size_t LEERVSV(const char* key, int flag, const char* text1, const char* text2, const char* text3, const char* text4,
                           const char* text5, char* out, size_t out_size);

/*
 * A balance of the loan for the concept, of the kind the selectors ask for; each selector is a
 * BYTE or BRT_OMIT. The reference host answers three kinds:
 *   outstanding balance  (0, 1, BRT_OMIT)
 *   interest base        (6, 1, BRT_OMIT)
 *   iM base              (0, 0, 1)
 */
BRANTEL_API REAL O_SLDMSP(const char* loan, const char* concept_code, int selector1, int selector2, int selector3);

#ifdef __cplusplus
}
#endif

#endif /* TRELM_HOST_BRANTEL_H */
