/* The in-memory index table and its statement reader (index_table.h). */
#include "index_table.h"

#include <stdlib.h>
#include <string.h>

static const char select_part[] = "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = ";
static const char order_part[] = " ORDER BY MNDC.FECHA";

/* Longest origin a literal may name: far more than the 3 bytes of an origin field. */
#define ORIGIN_CAPACITY 64

/*
 * Reads the literal at *text: a quote, characters with every quote doubled, a quote. Writes
 * its value into origin and moves *text past it; answers non-zero when it is no such literal
 * or its value does not fit.
 */
static int read_literal(const char **text, char *origin, size_t capacity) {
    const char *p = *text;
    size_t n = 0;
    if (*p++ != '\'') {
        return 1;
    }
    for (;;) {
        if (*p == '\0') {
            return 1; /* no closing quote */
        }
        if (*p == '\'') {
            if (p[1] != '\'') {
                break; /* the closing quote */
            }
            ++p; /* a doubled quote stands for one */
        }
        if (n + 1 >= capacity) {
            return 1;
        }
        origin[n++] = *p++;
    }
    origin[n] = '\0';
    *text = p + 1;
    return 0;
}

int index_run(const char *statement, const struct chost_index_row *table, size_t count,
              struct index_result *result, const char **why) {
    char origin[ORIGIN_CAPACITY];
    const char *p = statement;
    size_t i, n = 0;

    result->rows = NULL;
    result->count = 0;
    if (strncmp(p, select_part, sizeof select_part - 1) != 0) {
        *why = "not a statement this back end understands: it reads only the rows of one origin";
        return 1;
    }
    p += sizeof select_part - 1;
    if (read_literal(&p, origin, sizeof origin) != 0) {
        *why = "the origin is not one complete quoted text of at most 63 bytes";
        return 1;
    }
    if (strcmp(p, order_part) != 0) {
        *why = "the statement goes on after the origin with something other than ORDER BY MNDC.FECHA";
        return 1;
    }

    result->rows = malloc((count != 0 ? count : 1) * sizeof *result->rows);
    if (result->rows == NULL) {
        *why = "out of memory";
        return 1;
    }
    /* The origin's rows by date; an insertion keeps rows of one date in table order. */
    for (i = 0; i < count; ++i) {
        size_t at = n;
        if (strcmp(table[i].origin, origin) != 0) {
            continue;
        }
        while (at > 0 && DATE_compare(table[result->rows[at - 1]].date, table[i].date) > 0) {
            result->rows[at] = result->rows[at - 1];
            --at;
        }
        result->rows[at] = i;
        ++n;
    }
    result->count = n;
    return 0;
}
