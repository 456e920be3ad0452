/*
 * The index table MNDC held in memory, and the one statement on it that the module sends:
 *
 *   SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = <literal> ORDER BY MNDC.FECHA
 *
 * <literal> is a standard SQL text literal ('...' with every quote inside doubled), as this
 * host's FNSQLFMT writes it. Any other text is refused: this back end understands that one
 * form and nothing else, so no text can select other rows than the origin's own.
 *
 * Internal to libvasdor.so. No state: callable from any thread.
 */
#ifndef C_HOST_INDEX_TABLE_H
#define C_HOST_INDEX_TABLE_H

#include <stddef.h>

#include "c_host.h"

/* A statement's result: the positions of the selected rows in the table, in result order. */
struct index_result {
    size_t *rows;
    size_t count;
};

/*
 * Runs statement on the count rows of table: on success answers 0 with result holding the
 * rows of the origin the literal names, by date, rows of one date in table order (result->rows
 * is malloc'd; the caller frees it). On failure answers non-zero, with *why saying what is
 * wrong, and result empty.
 */
int index_run(const char *statement, const struct chost_index_row *table, size_t count,
              struct index_result *result, const char **why);

#endif /* C_HOST_INDEX_TABLE_H */
