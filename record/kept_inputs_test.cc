// The stored form of a row of kept loan inputs, which every run's record keeps and every later
// version must still read: the tokens of each loan, in order, and the row's range of loans.
#include "record/kept_inputs.h"

#include <string>

#include <gtest/gtest.h>

namespace trelm::payroll {
namespace {

TEST(KeptLoanRow, StoresEachLoansInputsAsTheTokensOfEncoding1) {
    LoanRow first;
    first.msp.N_PRESTAMO = "L-1";
    first.msp.EMPLEADO = "E7";
    first.loan_type = "LIBRANZA";
    first.msp.MONTO_T = 1500000.0;
    first.msp.VLR_K = 1234.5;
    first.msp.CANT_1 = 12;
    first.msp.CANT_2 = -3;
    first.msp.DIVISOR = 1;
    first.msp.FECHA_K = DATE_make(2024, 6, 15);
    first.msp.FECHA_I = DATE_make(2024, 1, 1);
    first.valores = 0.1;
    first.tasa = 1.25e-05;
    first.balances.outstanding = 98765.4321;
    first.balances.im_base = -20614347.83;
    // A text longer than what a loan's short tokens take at once.
    LoanRow second;
    second.msp.N_PRESTAMO = "L-2";
    second.loan_type = std::string(600, 'T');

    KeptLoanRow row(2);
    EXPECT_FALSE(row.add(first, true, 1234.56));
    EXPECT_TRUE(row.add(second, false, 99.0));
    EXPECT_EQ(row.loans(), 2u);
    EXPECT_EQ(row.first_loan(), "L-1");
    EXPECT_EQ(row.last_loan(), "L-2");
    const std::string expected =
        "1;"
        "3:L-12:E70:8:LIBRANZA1500000;1234.5;12;-3;1;2024;6;15;2024;1;1;0;0.1;1.25e-05;98765.4321;0;-20614347.83;1;1234.56;"
        "3:L-20:0:600:" +
        std::string(600, 'T') + "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;";
    EXPECT_EQ(row.text(), expected);

    // Emptied, the row starts again with the encoding.
    row.clear();
    EXPECT_FALSE(row.add(second, false, 0.0));
    EXPECT_EQ(row.text(), "1;3:L-20:0:600:" + std::string(600, 'T') + "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;");
    EXPECT_EQ(row.first_loan(), "L-2");
}

} // namespace
} // namespace trelm::payroll
