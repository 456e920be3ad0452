// The fuzzer's byte format: a whole host state just before one call of TRELM, read from any
// bytes at all. Every input decodes; bytes missing at the end read as 0.
//
// Layout, in this order (fuzz/make_corpus.py writes the same layout from case files):
//
//   byte  switches    bit 0 the MNDC statement fails, bit 1 the MSP rewrite fails, bit 2 the
//                     RRU append fails, bit 3 the GLO_TAB_N append fails, bit 4 every balance
//                     request fails, bit 5 there is no MNDC table, bit 6 the setting
//                     "MSP:DEBUGTRELM" exists, bit 7 TRELM is called a second time
//   byte  read_at     index of the read-next that fails within each statement; 255: none
//   text  GLO_ANO, GLO_MES, GLO_STRING; LONG GLO_NUMERO; REAL GLO_VALORES, GLO_TASA
//   entry buffer      byte fill; text Concepto; REAL Valor; text Origen; REAL Factor
//   MSP               byte fill; text EMPLEADO, N_PRESTAMO; REAL MONTO_T; LONG CANT_1, DIVISOR,
//                     CANT_2; DATE FECHA_K, FECHA_I; REAL VLR_K; text AJUSTE
//   CMP               byte fill; text Cpto_k, Cpto_i; REAL Tasa_i; text Cpto_S; REAL Tasa_S;
//                     text TpTasa, SumaPtos_i; REAL Ptos_i; text Cpto_iM, SumaPtos_iM;
//                     REAL Ptos_iM, Tasa_iM; text Origen_i, Origen_iM
//   PCPR              byte fill; DATE F_INICIAL, F_FINAL
//   MNDC record       byte fill (what the record holds before the call)
//   setting           long text: the value of "MSP:DEBUGTRELM"
//   balances          REAL outstanding, interest_base, im_base
//   MNDC rows         until the input ends, at most kMaxRows: byte kind; short text origin;
//                     DATE FECHA; REAL VALOR_1, VALOR_2
//
// A field text is a length byte n and then n % (capacity + 1) bytes, any bytes, NUL included;
// the rest of the field is zero-filled, and a length equal to the capacity fills the field
// with no terminator. A long text is a length byte and that many bytes; a short text a length
// byte and n % 8 bytes. A fill byte fills the record's bytes that hold no field the module
// uses. REAL, LONG and DATE are their raw little-endian bytes: NaN, infinities, any date.
//
// A row's kind: bits 0-1 where its origin comes from (0 and 3: its own text, 1: the text of
// CMP.Origen_i, 2: that of CMP.Origen_iM); bits 2-3 how it is stored (0: as a well-formed row,
// 1: FECHA NULL, 2: FECHA holding the origin text instead of a date, 3: VALOR_2 holding the
// origin text instead of a number).
//
// Pure: any thread may call decode_host_image.
#ifndef TRELM_FUZZ_HOST_IMAGE_H
#define TRELM_FUZZ_HOST_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/vasdor.h"

namespace trelm::fuzz {

inline constexpr std::size_t kMaxRows = 64;

// How a row is stored in MNDC.
enum class RowForm { well_formed, null_date, text_date, text_value };

struct ImageRow {
    std::string origin; // ORIGEN exactly as stored
    DATE fecha{};
    double valor_1 = 0.0;
    double valor_2 = 0.0;
    RowForm form = RowForm::well_formed;
};

struct HostImage {
    // Faults of the host operations, as testing::HostFaults (testing/host_faults.h) injects them.
    bool fail_set_sql = false;
    int fail_read_at = -1;
    bool fail_rewrite = false;
    bool fail_trace_append = false;
    bool fail_queue_append = false;
    bool fail_balances = false;
    bool mndc_table = true;
    bool call_twice = false;

    // The globals, byte for byte.
    char ano[GLO_TEXT_CAPACITY] = {};
    char mes[GLO_TEXT_CAPACITY] = {};
    char string[GLO_TEXT_CAPACITY] = {};
    LONG numero = 0;
    REAL valores = 0.0;
    REAL tasa = 0.0;
    TAB_N_Entry entry_buffer{};

    MSP_Record msp{};
    CMP_Record cmp{};
    PCPR_Record pcpr{};
    MNDC_Record mndc{};

    bool has_trace_setting = false;
    std::string trace_setting;

    double outstanding = 0.0;
    double interest_base = 0.0;
    double im_base = 0.0;

    std::vector<ImageRow> rows;
};

// The host state that data..data+size describes; never fails.
HostImage decode_host_image(const std::uint8_t* data, std::size_t size);

} // namespace trelm::fuzz

#endif // TRELM_FUZZ_HOST_IMAGE_H
