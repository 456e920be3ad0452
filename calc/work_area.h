// The calculation work area: the whole state of one call of TRELM, and the routines that share
// it.
//
// TRELM creates one WorkArea when it is entered and releases it when it returns; every routine
// of the call reads and writes the same fields, and nothing of it survives into the next call.
// What leaves the work area is copied: into the GLO_TAB_N entry buffer, the MNDC statement,
// trace lines and MSP.VLR_K. No pointer into it is handed to the host.
//
// The host view (the calling thread's records, files and table manager) is looked up once at
// the start of the call and is valid only during it.
//
// Threads: a WorkArea belongs to the thread that makes the call. The routines also touch the
// host's process-wide globals without a lock, so the host runs one calculation at a time.
#ifndef TRELM_CALC_WORK_AREA_H
#define TRELM_CALC_WORK_AREA_H

#include <string_view>

#include "host/runtime.h"

namespace trelm::calc {

// Capacity of the statement buffer of the index-rate lookup, terminator included.
inline constexpr std::size_t kSqlCapacity = 10040;

// The calling thread's instances of the host's per-thread items.
struct HostView {
    MSP_Record* msp = nullptr;
    CMP_Record* cmp = nullptr;
    PCPR_Record* pcpr = nullptr;
    MNDC_Record* mndc = nullptr;
    RRU_Record* rru = nullptr;
    VSD_File* file_MSP = nullptr;
    VSD_File* file_MNDC = nullptr;
    VSD_File* file_RRU = nullptr;
    VSD_Table* access_MNDC = nullptr;

    // Looks every instance up; false when the host cannot give one of them.
    bool bind();
};

struct WorkArea {
    // Run codes and switch.
    char loc_tpProceso = ' '; // process type: first character of GLO_STRING
    char loc_tpFuente = ' ';  // rate source: second character of GLO_STRING
    BYTE loc_Traza = 0;       // trace switch: tracing is on while it is not 0

    // The prepared line: what AgregaConcepto posts next.
    char loc_Cpto[5] = {}; // concept code, at most 4 characters
    char loc_Orig[4] = {}; // origin code, at most 3 characters
    REAL Vlr = 0.0;        // value
    REAL wFact = 0.0;      // reported factor

    // Rates.
    REAL wiNT = 0.0;     // rate in force: the interest rate, later the iM rate
    REAL LOC_TASA = 0.0; // rate being determined

    // Work values.
    REAL fACTOR = 0.0;     // proration factor of the k, S and iM lines
    REAL fACTORi = 0.0;    // proration factor of the i line
    REAL dIAS = 0.0;       // day count behind fACTOR
    REAL dIASI = 0.0;      // day count behind fACTORi
    REAL PrdBusca = 0.0;   // period number sought in MNDC
    REAL PrdFila = 0.0;    // period number of the MNDC row just read
    REAL n_r_k = 0.0;      // remaining installment count; may be fractional, 0 or negative
    REAL SldTtl = 0.0;     // outstanding balance; from the iM line on, the iM base
    REAL VlrT = 0.0;       // k installment before proration
    REAL SldInt = 0.0;     // interest base
    REAL wFactRnd = 0.0;   // monthly fraction of the line, rounded to six places
    REAL NroCuotasC = 0.0; // shown in the T7 trace line; nothing sets it
    REAL DivTasa = 0.0;    // iM conversion: rate / 400
    REAL DivTota = 0.0;    // iM conversion: 1 - DivTasa
    REAL EXPO4 = 0.0;      // iM conversion: (1 / DivTota) to the power 4
    REAL Exp = 0.0;        // iM conversion: one twelfth
    REAL EXPO12 = 0.0;     // iM conversion: EXPO4 to the power Exp

    HostView host;

    char loc_SQL[kSqlCapacity]; // statement of the index-rate lookup; empty until it is built

    WorkArea() { loc_SQL[0] = '\0'; }
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    bool tracing() const { return loc_Traza != 0; }
    bool process_is_p() const;
};

// The routines of the call, in the order the run sequence first uses them.

// Sets the proration factors and day counts of the loan dates that lie within the period.
void ProrrateaDias(WorkArea& w);
// Determines the interest rate: LOC_TASA as determined, wiNT as in force.
void TasaInteres(WorkArea& w);
// Puts the MNDC value of `origin` for the period month into LOC_TASA; unchanged when none.
void BuscaIndice(WorkArea& w, const char (&origin)[4]);
// Computes and posts the k, i, S and iM lines and writes the k value to the loan row.
void CalculaConceptos(WorkArea& w);
// Sets the remaining installment count n_r_k and the outstanding balance SldTtl.
void CuotasSaldo(WorkArea& w);
// Determines the iM rate into wiNT.
void TasaIM(WorkArea& w);
// Posts the prepared line to GLO_TAB_N when its value is above 0 and its concept not blank.
void AgregaConcepto(WorkArea& w);
// Appends one trace line to RRU, cut or space-padded to the line width.
void EscribeTraza(WorkArea& w, std::string_view line);

// The whole run sequence of one call on a bound work area.
void run_sequence(WorkArea& w);

} // namespace trelm::calc

#endif // TRELM_CALC_WORK_AREA_H
