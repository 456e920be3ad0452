/* The three loans of the example, taken field by field from their case files in tests/cases/. */
#include "loans.h"

/* A DATE as a constant: day, month, then the year's two bytes. */
#define DAY(year, month, day) {(BYTE)(day), (BYTE)(month), (BYTE)((year) & 0xFF), (BYTE)((year) >> 8)}

/* index_linked_points_im: rows out of date order; the statement's ORDER BY sorts them. */
static const struct chost_index_row index_linked_rows[] = {
    {"UVR", DAY(2021, 10, 15), 1.25, 1.22},
    {"DTF", DAY(2021, 10, 1), 18, 17},
    {"UVR", DAY(2021, 9, 30), 1.1, 1.05},
    {"UVR", DAY(2021, 10, 1), 1.2, 1.15},
    {"DTF", DAY(2021, 9, 1), 30, 29},
    {"UVR", DAY(2021, 11, 1), 1.3, 1.28},
};

/* quoted_origins: origins holding quotes, beside look-alikes that a badly quoted literal
 * would reach. */
static const struct chost_index_row quoted_rows[] = {
    {"O", DAY(2021, 10, 1), 1.1, 0},
    {"O'R", DAY(2021, 9, 30), 5, 0},
    {"O'R", DAY(2021, 10, 1), 1.3, 0},
    {"R", DAY(2021, 10, 1), 1.7, 0},
    {"O''R", DAY(2021, 10, 1), 1.9, 0},
    {"OR", DAY(2021, 10, 1), 2.1, 0},
    {"'", DAY(2021, 10, 1), 30, 0},
    {"''", DAY(2021, 10, 1), 40, 0},
    {"'';", DAY(2021, 10, 1), 12, 0},
    {";", DAY(2021, 10, 1), 50, 0},
    {"", DAY(2021, 10, 1), 60, 0},
};

const struct loan loans[] = {
    {
        .name = "typical",
        .ano = "2021", .mes = "10", .string = "",
        .msp = {.EMPLEADO = "E-1", .N_PRESTAMO = "L-7", .MONTO_T = 2400000, .VLR_K = 55,
                .CANT_1 = 12, .CANT_2 = 0, .DIVISOR = 1, .AJUSTE = "0",
                .FECHA_K = DAY(2021, 3, 15), .FECHA_I = DAY(2021, 3, 15)},
        .cmp = {.Cpto_k = "K01", .Cpto_i = "I01", .Cpto_S = "S01", .Cpto_iM = "M01",
                .Tasa_i = 1.5, .Tasa_S = 0.48, .Tasa_iM = 0, .TpTasa = "Fija",
                .Origen_i = "UVR", .Origen_iM = "DTF"},
        .pcpr = {.F_INICIAL = DAY(2021, 10, 1), .F_FINAL = DAY(2021, 10, 31)},
        .trace_setting = "1",
        .outstanding = 1200000, .interest_base = 1200000, .im_base = 0,
        .index = NULL, .index_count = 0,
    },
    {
        .name = "index_linked_points_im",
        .ano = "2021", .mes = "10", .string = "",
        .msp = {.EMPLEADO = "E-2", .N_PRESTAMO = "L-20", .MONTO_T = 3000000, .VLR_K = 0,
                .CANT_1 = 24, .CANT_2 = 5, .DIVISOR = 2, .AJUSTE = "0",
                .FECHA_K = DAY(2020, 6, 1), .FECHA_I = DAY(2020, 6, 1)},
        .cmp = {.Cpto_k = "K20", .Cpto_i = "I20", .Cpto_S = "S20", .Cpto_iM = "M20",
                .TpTasa = "Moneda", .Tasa_i = 1.5, .SumaPtos_i = "S", .Ptos_i = 3,
                .Tasa_S = 0.5, .Tasa_iM = 24, .SumaPtos_iM = "S", .Ptos_iM = 2,
                .Origen_i = "UVR", .Origen_iM = "DTF"},
        .pcpr = {.F_INICIAL = DAY(2021, 10, 1), .F_FINAL = DAY(2021, 10, 31)},
        .trace_setting = "1",
        .outstanding = 1200000, .interest_base = 1000000, .im_base = 500000,
        .index = index_linked_rows, .index_count = sizeof index_linked_rows / sizeof index_linked_rows[0],
    },
    {
        .name = "quoted_origins",
        .ano = "2021", .mes = "10", .string = "",
        .msp = {.EMPLEADO = "E-7", .N_PRESTAMO = "L-70", .MONTO_T = 1200000, .VLR_K = 0,
                .CANT_1 = 12, .CANT_2 = 0, .DIVISOR = 1, .AJUSTE = "",
                .FECHA_K = DAY(2021, 1, 1), .FECHA_I = DAY(2021, 1, 1)},
        .cmp = {.Cpto_k = "K01", .Cpto_i = "I01", .Cpto_S = "S01", .Cpto_iM = "M01",
                .TpTasa = "Moneda", .Tasa_i = 0.9, .Tasa_S = 0.48, .Tasa_iM = 0,
                .Origen_i = "O'R", .Origen_iM = "'';"},
        .pcpr = {.F_INICIAL = DAY(2021, 10, 1), .F_FINAL = DAY(2021, 10, 31)},
        .trace_setting = "1",
        .outstanding = 1200000, .interest_base = 1000000, .im_base = 500000,
        .index = quoted_rows, .index_count = sizeof quoted_rows / sizeof quoted_rows[0],
    },
};

const size_t loan_count = sizeof loans / sizeof loans[0];
