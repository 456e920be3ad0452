/*
 * The three loans the example settles, each with everything the host holds for it: the
 * globals of the period, the MSP, CMP and PCPR records, the trace setting, the balances and
 * the index table. They are the loans of tests/cases/typical, index_linked_points_im and
 * quoted_origins, whose *.effects.json files list the lines the module posts for them.
 */
#ifndef C_HOST_LOANS_H
#define C_HOST_LOANS_H

#include <stddef.h>

#include "c_host.h"

struct loan {
    const char *name; /* the case it comes from */
    const char *ano, *mes, *string;
    MSP_Record msp;
    CMP_Record cmp;
    PCPR_Record pcpr;
    const char *trace_setting; /* the value of the setting "MSP:DEBUGTRELM" */
    REAL outstanding, interest_base, im_base;
    const struct chost_index_row *index; /* NULL: the loan's type never reads the index table */
    size_t index_count;
};

extern const struct loan loans[];
extern const size_t loan_count;

#endif /* C_HOST_LOANS_H */
