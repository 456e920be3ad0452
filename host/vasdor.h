/*
 * VASDOR, the host's data module: the globals, records, files, table manager and queue that
 * the TRELM module works on, and the operations it applies to them.
 *
 * A host ships this as libvasdor.so; libtrelm.so binds to the names below when it is loaded.
 *
 * Ownership: the host owns every item here. The module never keeps a pointer to one of them
 * beyond the call of TRELM during which it obtained it. Texts passed in are read during the
 * call only; texts returned stay the host's and are valid until the next operation on the
 * same thread.
 *
 * Threads: the GLO_ globals and the GLO_TAB_N queue are process-wide and unlocked, so a host
 * runs one calculation at a time. Records, files and the table manager are per thread: the
 * names below are descriptors, and RTL_Instance (runtime.h) gives the calling thread's instance.
 *
 * Errors: an operation answers 0 when it did its work and non-zero when it did not; it then
 * leaves an error text (runtime.h). No operation ever throws or aborts.
 */
#ifndef TRELM_HOST_VASDOR_H
#define TRELM_HOST_VASDOR_H

#include "records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VASDOR_BUILD)
#define VASDOR_API __attribute__((visibility("default")))
#else
#define VASDOR_API
#endif

/* Capacity of the GLO_ANO, GLO_MES and GLO_STRING text globals, terminator included. */
#define GLO_TEXT_CAPACITY 21

/* Year of the payroll period in decimal digits, such as "2021". */
VASDOR_API extern char GLO_ANO[GLO_TEXT_CAPACITY];
/* Month of the payroll period in decimal digits, "5" and "05" alike. */
VASDOR_API extern char GLO_MES[GLO_TEXT_CAPACITY];
/* Run codes: after trailing spaces are removed, process type then rate source. */
VASDOR_API extern char GLO_STRING[GLO_TEXT_CAPACITY];
/* Remaining installment count supplied by the caller (process type P). */
VASDOR_API extern LONG GLO_NUMERO;
/* Balance supplied by the caller (process type P): outstanding balance and interest base. */
VASDOR_API extern REAL GLO_VALORES;
/* Interest rate supplied by the caller, percent per month (rate source F). */
VASDOR_API extern REAL GLO_TASA;

/* GLO:TAB_N, the queue of posted lines: this is its single entry buffer; VSD_TAB_N_Add appends a copy. */
VASDOR_API extern TAB_N_Entry GLO_TAB_N;

/* Kinds of per-thread item. */
typedef enum VSD_Kind { VSD_RECORD = 1, VSD_FILE = 2, VSD_TABLE = 3 } VSD_Kind;

/* Descriptor of a per-thread item; pass its address to RTL_Instance. */
typedef struct VSD_Item {
    const char* name; /* the host's name of the item, such as "MSP:RECORD" */
    VSD_Kind kind;
} VSD_Item;

/* A thread's instance of a file (VSD_FILE items); opaque. */
typedef struct VSD_File VSD_File;
/* A thread's instance of a table manager (VSD_TABLE items); opaque. */
typedef struct VSD_Table VSD_Table;

/* Records: the instance is the record buffer (MSP_Record, CMP_Record, ...). */
VASDOR_API extern const VSD_Item MSP_RECORD;
VASDOR_API extern const VSD_Item CMP_RECORD;
VASDOR_API extern const VSD_Item PCPR_RECORD;
VASDOR_API extern const VSD_Item MNDC_RECORD;
VASDOR_API extern const VSD_Item RRU_RECORD;
/* Files: the instance is a VSD_File. MSP is the loan master file, MNDC the index table held
 * in an SQL back end, RRU the trace file. */
VASDOR_API extern const VSD_Item MSP;
VASDOR_API extern const VSD_Item MNDC;
VASDOR_API extern const VSD_Item RRU;
/* Table manager of MNDC: the instance is a VSD_Table. */
VASDOR_API extern const VSD_Item ACCESS_MNDC;

/*
 * Sets the SQL statement of a file held in an SQL back end (MNDC) and runs it. On success the
 * result rows are then delivered, in the order the statement asks for, by VSD_Next on the
 * file's table manager. On failure answers non-zero; RTL_ErrorText() and RTL_FileErrorText(file)
 * then describe it. REQUIRES: statement is a NUL-terminated text.
 */
VASDOR_API int VSD_SetSQL(VSD_File* file, const char* statement);

/*
 * Read-next: fills the table's record (MNDC:RECORD) with the next result row and answers 0;
 * answers non-zero when it delivers no row (end of the result, or a failed read, which leaves
 * an error text). After a non-zero answer the caller reads no further.
 */
VASDOR_API BYTE VSD_Next(VSD_Table* table);

/* Appends the file's record (RRU:RECORD for RRU) as a new record at the end of the file. */
VASDOR_API int VSD_Append(VSD_File* file);

/* Overwrites the file's current row (the MSP row the host fetched) with its whole record buffer. */
VASDOR_API int VSD_Rewrite(VSD_File* file);

/* Appends a copy of the whole GLO_TAB_N entry buffer as the last entry of the queue. */
VASDOR_API int VSD_TAB_N_Add(void);

#ifdef __cplusplus
}
#endif

#endif /* TRELM_HOST_VASDOR_H */
