/* Compiles the host contract as plain C11: the layout checks of records.h run here too. */
#include "host/brantel.h"
#include "host/module.h"
#include "host/runtime.h"

/* A C host can build and compare dates with the contract's helpers. */
int contract_check_dates(void) {
    DATE a = DATE_make(2021, 10, 1);
    DATE b = DATE_make(2021, 9, 30);
    return DATE_compare(a, b) > 0 && DATE_year(a) == 2021;
}
