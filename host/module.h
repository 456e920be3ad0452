/*
 * The TRELM module's one exported procedure, as a payroll host sees it in libtrelm.so.
 *
 * host/README.md gives the whole contract, operation by operation, failures included.
 *
 * Before the call the host makes the loan's MSP row, its type's CMP configuration and the
 * payroll period's PCPR record current on the calling thread, has the thread's MSP, MNDC and
 * RRU instances ready for their operations (the contract has no open operation), and
 * sets GLO_ANO, GLO_MES and GLO_STRING (GLO_NUMERO and GLO_VALORES for process type P, GLO_TASA
 * for rate source F). The call appends up to four entries to GLO_TAB_N, writes MSP.VLR_K and
 * rewrites the loan row, and appends trace lines to RRU when the setting "MSP:DEBUGTRELM" is on.
 *
 * Threads: one call at a time per process (the globals and the queue are shared, unlocked).
 * Errors: nothing is reported and nothing escapes the call; a call that cannot get its memory
 * does nothing.
 */
#ifndef TRELM_HOST_MODULE_H
#define TRELM_HOST_MODULE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Computes and posts the deduction lines of the current loan for the period. */
void TRELM(void);

#ifdef __cplusplus
}
#endif

#endif /* TRELM_HOST_MODULE_H */
