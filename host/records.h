/*
 * The host records and the GLO:TAB_N entry, at the byte positions the module relies on.
 *
 * Each record is the host's buffer for one row: the fields the module uses sit at fixed byte
 * offsets from the start, and the bytes between them (the host_NNN members, NNN being their
 * offset) hold fields of the host that the module never reads or writes. The layouts are
 * packed, so REAL and LONG fields may be unaligned: read and write them by member access,
 * never through a pointer to the member. Offsets and sizes are checked at compile time below.
 *
 * Text fields are NUL-terminated byte strings of the capacity given by the array size; an
 * assignment cuts a text to at most capacity - 1 bytes without splitting a UTF-8 character
 * (TEXT_cut_length, types.h). RRU_Record.LINEA alone is fixed-width: 1500 bytes padded with
 * spaces and no terminator, cut in the same way.
 *
 * Thread safety: records are per-thread items (vasdor.h); a record buffer is only touched by
 * the thread that owns it.
 */
#ifndef TRELM_HOST_RECORDS_H
#define TRELM_HOST_RECORDS_H

#include <stddef.h>

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* MSP:RECORD, the loan: one row of the loan master file MSP. */
typedef struct MSP_Record {
    char EMPLEADO[21];   /*   0 employee code; shown in trace lines */
    char N_PRESTAMO[69]; /*  21 loan number; passed to O_SLDMSP, shown in trace lines */
    REAL MONTO_T;        /*  90 total amount of the loan; shown in trace only */
    BYTE host_098[8];
    LONG CANT_1;  /* 106 minuend of the remaining installment count */
    LONG DIVISOR; /* 110 divisor of the remaining installment count */
    BYTE host_114[35];
    LONG CANT_2; /* 149 subtrahend of the remaining installment count */
    BYTE host_153[4];
    DATE FECHA_K; /* 157 start date that prorates the k, S and iM lines */
    DATE FECHA_I; /* 161 start date that prorates the i line */
    BYTE host_165[2];
    REAL VLR_K; /* 167 written: the k line's value, then the row is rewritten */
    BYTE host_175[166];
    char AJUSTE[21]; /* 341 decimal number as text, subtracted from the count */
} MSP_Record;

/* CMP:RECORD, the configuration of the loan's type. */
typedef struct CMP_Record {
    BYTE host_000[36];
    char Cpto_k[10]; /*  36 concept code of the k line; also passed to O_SLDMSP */
    char Cpto_i[13]; /*  46 concept code of the i line */
    REAL Tasa_i;     /*  59 fixed or default interest rate, percent per month */
    BYTE host_067[2];
    char Cpto_S[5]; /*  69 concept code of the S line */
    REAL Tasa_S;    /*  74 rate of the S line, percent per year */
    BYTE host_082[23];
    char TpTasa[11];     /* 105 rate type; "Moneda" marks an index-linked loan type */
    char SumaPtos_i[2];  /* 116 one-character flag: "S" adds Ptos_i / 12 to the interest rate */
    REAL Ptos_i;         /* 118 yearly points of the interest rate */
    char Cpto_iM[16];    /* 126 concept code of the iM line */
    char SumaPtos_iM[2]; /* 142 one-character flag: "S" adds Ptos_iM to the iM rate */
    REAL Ptos_iM;        /* 144 points of the iM rate */
    REAL Tasa_iM;        /* 152 fixed or default iM rate, percent per year */
    char Origen_i[4];    /* 160 origin code of the interest rate in MNDC */
    char Origen_iM[4];   /* 164 origin code of the iM rate in MNDC */
} CMP_Record;

/* PCPR:RECORD, the payroll period. */
typedef struct PCPR_Record {
    BYTE host_000[193];
    DATE F_INICIAL; /* 193 first day of the payroll period */
    DATE F_FINAL;   /* 197 last day of the payroll period */
} PCPR_Record;

/* MNDC:RECORD, one row of the index table MNDC, filled by the read-next operation. */
typedef struct MNDC_Record {
    DATE FECHA;     /*   0 date of the index value (column MNDC.FECHA) */
    char ORIGEN[4]; /*   4 origin code (column MNDC.ORIGEN); the module does not read it */
    REAL VALOR_1;   /*   8 index value for process types other than P */
    BYTE host_016[4];
    REAL VALOR_2; /*  20 index value for process type P */
} MNDC_Record;

/* Width of a trace line in RRU:LINEA. */
#define RRU_LINEA_WIDTH 1500

/* RRU:RECORD, one record of the trace file RRU. */
typedef struct RRU_Record {
    char LINEA[RRU_LINEA_WIDTH]; /* 0 one trace line, space-padded, no terminator */
} RRU_Record;

/* One entry of the queue GLO:TAB_N; the queue's process-wide entry buffer has this layout. */
typedef struct TAB_N_Entry {
    char Concepto[5]; /*   0 concept code of the line, at most 4 characters */
    BYTE host_005[8];
    REAL Valor; /*  13 value of the line */
    BYTE host_021[64];
    char Origen[4]; /*  85 origin code of the line, at most 3 characters, possibly empty */
    REAL Factor;    /*  89 reported factor of the line */
} TAB_N_Entry;

#pragma pack(pop)

#ifdef __cplusplus
#define TRELM_LAYOUT_CHECK(cond, msg) static_assert(cond, msg)
#else
#define TRELM_LAYOUT_CHECK(cond, msg) _Static_assert(cond, msg)
#endif

TRELM_LAYOUT_CHECK(sizeof(DATE) == 4, "DATE is 4 bytes");
TRELM_LAYOUT_CHECK(sizeof(REAL) == 8 && sizeof(LONG) == 4, "REAL is 8 bytes, LONG 4");

TRELM_LAYOUT_CHECK(offsetof(MSP_Record, EMPLEADO) == 0, "MSP:EMPLEADO at 0");
TRELM_LAYOUT_CHECK(offsetof(MSP_Record, N_PRESTAMO) == 21, "MSP:N_PRESTAMO at 21");
TRELM_LAYOUT_CHECK(offsetof(MSP_Record, MONTO_T) == 90, "MSP:MONTO_T at 90");
TRELM_LAYOUT_CHECK(offsetof(MSP_Record, CANT_1) == 106, "MSP:CANT_1 at 106");
TRELM_LAYOUT_CHECK(offsetof(MSP_Record, DIVISOR) == 110, "MSP:DIVISOR at 110");
TRELM_LAYOUT_CHECK(offsetof(MSP_Record, CANT_2) == 149, "MSP:CANT_2 at 149");
TRELM_LAYOUT_CHECK(offsetof(MSP_Record, FECHA_K) == 157, "MSP:FECHA_K at 157");
TRELM_LAYOUT_CHECK(offsetof(MSP_Record, FECHA_I) == 161, "MSP:FECHA_I at 161");
TRELM_LAYOUT_CHECK(offsetof(MSP_Record, VLR_K) == 167, "MSP:VLR_K at 167");
TRELM_LAYOUT_CHECK(offsetof(MSP_Record, AJUSTE) == 341, "MSP:AJUSTE at 341");

TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Cpto_k) == 36, "CMP:Cpto_k at 36");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Cpto_i) == 46, "CMP:Cpto_i at 46");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Tasa_i) == 59, "CMP:Tasa_i at 59");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Cpto_S) == 69, "CMP:Cpto_S at 69");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Tasa_S) == 74, "CMP:Tasa_S at 74");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, TpTasa) == 105, "CMP:TpTasa at 105");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, SumaPtos_i) == 116, "CMP:SumaPtos_i at 116");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Ptos_i) == 118, "CMP:Ptos_i at 118");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Cpto_iM) == 126, "CMP:Cpto_iM at 126");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, SumaPtos_iM) == 142, "CMP:SumaPtos_iM at 142");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Ptos_iM) == 144, "CMP:Ptos_iM at 144");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Tasa_iM) == 152, "CMP:Tasa_iM at 152");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Origen_i) == 160, "CMP:Origen_i at 160");
TRELM_LAYOUT_CHECK(offsetof(CMP_Record, Origen_iM) == 164, "CMP:Origen_iM at 164");

TRELM_LAYOUT_CHECK(offsetof(PCPR_Record, F_INICIAL) == 193, "PCPR:F_INICIAL at 193");
TRELM_LAYOUT_CHECK(offsetof(PCPR_Record, F_FINAL) == 197, "PCPR:F_FINAL at 197");

TRELM_LAYOUT_CHECK(offsetof(MNDC_Record, FECHA) == 0, "MNDC:FECHA at 0");
TRELM_LAYOUT_CHECK(offsetof(MNDC_Record, ORIGEN) == 4, "MNDC:ORIGEN at 4");
TRELM_LAYOUT_CHECK(offsetof(MNDC_Record, VALOR_1) == 8, "MNDC:VALOR_1 at 8");
TRELM_LAYOUT_CHECK(offsetof(MNDC_Record, VALOR_2) == 20, "MNDC:VALOR_2 at 20");

TRELM_LAYOUT_CHECK(offsetof(RRU_Record, LINEA) == 0 && sizeof(RRU_Record) == 1500, "RRU:LINEA is 1500 bytes at 0");

TRELM_LAYOUT_CHECK(offsetof(TAB_N_Entry, Concepto) == 0, "TAB_N:Concepto at 0");
TRELM_LAYOUT_CHECK(offsetof(TAB_N_Entry, Valor) == 13, "TAB_N:Valor at 13");
TRELM_LAYOUT_CHECK(offsetof(TAB_N_Entry, Origen) == 85, "TAB_N:Origen at 85");
TRELM_LAYOUT_CHECK(offsetof(TAB_N_Entry, Factor) == 89, "TAB_N:Factor at 89");

#ifdef __cplusplus
}
#endif

#endif /* TRELM_HOST_RECORDS_H */
