/*
 * The host contract called from plain C, as a module or host written in C would call it:
 * instance lookup, the file and queue operations, the error texts and the function library.
 * Prints what failed and exits non-zero on the first failed check.
 */
#include <stdio.h>
#include <string.h>

#include "host/brantel.h"
#include "host/runtime.h"
#include "host/vasdor.h"

static int failures = 0;

#define CHECK(cond)                                                           \
    do {                                                                      \
        if (!(cond)) {                                                        \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

int main(void) {
    MSP_Record *msp = (MSP_Record *)RTL_Instance(&MSP_RECORD);
    RRU_Record *rru = (RRU_Record *)RTL_Instance(&RRU_RECORD);
    VSD_File *msp_file = (VSD_File *)RTL_Instance(&MSP);
    VSD_File *mndc_file = (VSD_File *)RTL_Instance(&MNDC);
    VSD_File *rru_file = (VSD_File *)RTL_Instance(&RRU);
    VSD_Table *access = (VSD_Table *)RTL_Instance(&ACCESS_MNDC);
    char out[64];
    size_t n;

    CHECK(msp != NULL && rru != NULL && msp_file != NULL && mndc_file != NULL && rru_file != NULL && access != NULL);
    CHECK(RTL_Instance(&MSP_RECORD) == msp);
    if (failures != 0) {
        return 1;
    }

    /* A packed REAL field is written by member access, never through a pointer to it. */
    msp->VLR_K = 100000.0;
    CHECK(VSD_Rewrite(msp_file) == 0);
    CHECK(strcmp(RTL_ErrorText(), "") == 0);

    memset(rru->LINEA, ' ', RRU_LINEA_WIDTH);
    memcpy(rru->LINEA, " INICIA TRELM", 13);
    CHECK(VSD_Append(rru_file) == 0);

    strcpy(GLO_TAB_N.Concepto, "K01");
    GLO_TAB_N.Valor = 100000.0;
    CHECK(VSD_TAB_N_Add() == 0);

    /* No back end is plugged in: the table does not exist and there are no rows. */
    CHECK(VSD_SetSQL(mndc_file, "SELECT * FROM MNDC  WHERE  MNDC.ORIGEN = 'UVR' ORDER BY MNDC.FECHA") != 0);
    CHECK(strcmp(RTL_ErrorText(), "") != 0);
    CHECK(strcmp(RTL_FileErrorText(mndc_file), "") != 0);
    CHECK(VSD_Next(access) != 0);
    RTL_StopPrompt("contract_c_test: the stop prompt from C");

    n = FNSQLFMT("a'b", out, sizeof out);
    CHECK(n == 6 && strcmp(out, "'a''b'") == 0);
    n = FNSQLFMT("a'b", out, 3);
    CHECK(n == 6 && strcmp(out, "'a") == 0);
    n = LEERVSV("MSP:DEBUGTRELM", 0, NULL, NULL, NULL, NULL, NULL, out, sizeof out);
    CHECK(n == 0 && strcmp(out, "") == 0);
    CHECK(O_SLDMSP("L-7", "K01", 0, 1, BRT_OMIT) == 0.0);
    CHECK(O_SLDMSP("L-7", "K01", 9, 9, 9) == 0.0);

    if (failures == 0) {
        printf("contract_c_test: all checks passed\n");
    }
    return failures == 0 ? 0 : 1;
}
