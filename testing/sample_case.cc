#include "testing/sample_case.h"

namespace trelm::testing {

call::Case sample_case(const std::string& loan_number, DATE start) {
    call::Case c;
    c.globals.ANO = "2021";
    c.globals.MES = "10";
    c.msp.EMPLEADO = "E-1";
    c.msp.N_PRESTAMO = loan_number;
    c.msp.CANT_1 = 12;
    c.msp.DIVISOR = 1;
    c.msp.FECHA_K = start;
    c.msp.FECHA_I = start;
    c.cmp.Cpto_k = "K01";
    c.cmp.Cpto_i = "I01";
    c.cmp.Cpto_S = "S01";
    c.cmp.Cpto_iM = "M01";
    c.cmp.Tasa_S = 0.48;
    c.pcpr.F_INICIAL = DATE_make(2021, 10, 1);
    c.pcpr.F_FINAL = DATE_make(2021, 10, 31);
    return c;
}

} // namespace trelm::testing
