// `trelm compare BEFORE AFTER --loan L` for people: what moved for the loan (payroll/loan_moves.h),
// the lines each run posted, and the two replayed traces side by side, every line that differs
// marked; texts escaped for a terminal.
//
// Threads: pure functions over the model.
#ifndef TRELM_OUTPUT_LOAN_MOVES_TEXT_H
#define TRELM_OUTPUT_LOAN_MOVES_TEXT_H

#include <ostream>

#include "payroll/loan_moves.h"

namespace trelm::output {

void print_loan_moves(std::ostream& out, const payroll::LoanMoves& moves);

} // namespace trelm::output

#endif // TRELM_OUTPUT_LOAN_MOVES_TEXT_H
