/*
 * Collects what the period's run in force left in the database and prints a floor's result line.
 * load_reference finds the run first, then reads everything else by its id into one Reference. A
 * period without a run, or a run without a RUN_INPUTS row, throws.
 */
#include "floor_reference.h"

#include <cstdio>

#include "base/error.h"
#include "calc/run_codes.h"
#include "record/kept_inputs.h"
#include "payroll/period_run.h"

namespace trelm::bench {

Reference load_reference(db::Connection& connection, const payroll::Period& period, const std::string& codes) {
    Reference reference;
    auto in_force = payroll::run_in_force(connection, period);
    if (!in_force)
        throw base::Error(base::ErrorKind::bad_input, "period " + period.text() + " has no run to take the lines from; run it once first");
    payroll::for_each_line(connection, *in_force, [&](const payroll::PostedLine& line) {
        // A change of loan opens a new range, and each line then moves its end: lines of A, A, B
        // give A 0 to 2 and B 2 to 3, end excluded. A loan's lines must therefore arrive together.
        if (reference.loans.empty() || reference.loans.back().loan != line.loan)
            reference.loans.push_back(LoanLines{line.loan, reference.lines.size(), reference.lines.size()});
        reference.lines.push_back(line);
        reference.loans.back().end = reference.lines.size();
    });
    reference.no_lines = payroll::run_no_lines(connection, *in_force);
    reference.concepts = payroll::run_concept_totals(connection, *in_force);
    // The value comes from the MSP row as it stands now; byte order is what the forward searches
    // in Reference rely on.
    auto changed = connection.prepare("SELECT MSP.N_PRESTAMO, MSP.VLR_K FROM RUN_VLR_K JOIN MSP ON MSP.N_PRESTAMO = RUN_VLR_K.N_PRESTAMO "
                                      "WHERE RUN_VLR_K.RUN_ID = ? ORDER BY MSP.N_PRESTAMO" +
                                      std::string(db::byte_order(connection)));
    changed->bind(1, *in_force);
    while (changed->step())
        reference.vlr_k_changed.emplace_back(std::get<std::string>(changed->column(0)), std::get<double>(changed->column(1)));
    auto shared = connection.prepare("SELECT INPUTS FROM RUN_INPUTS WHERE RUN_ID = ?");
    shared->bind(1, *in_force);
    if (!shared->step())
        throw base::Error(base::ErrorKind::bad_input,
                          "run " + std::to_string(*in_force) + " of period " + period.text() + " kept no inputs; run it again first");
    reference.kept_run = std::get<std::string>(shared->column(0));
    payroll::for_each_kept_loan(connection, *in_force, [&](const payroll::KeptLoan& kept) {
        // Only rewritten loans are listed, so absence means the row was left alone.
        if (kept.rewritten) reference.rewritten_loans.push_back(kept.loan.msp.N_PRESTAMO);
    });
    // The module's own rule for the run codes.
    reference.source_f = calc::code_is(calc::read_run_codes(codes).rate_source, "F");
    // Year 2024 and month 3 give 202403.
    reference.sought = static_cast<long>(period.year) * 100 + period.month;
    return reference;
}

void print_floor(const std::string& name, long loans, double seconds, const std::string& note) {
    // 50000 loans in 2.5 s print as 20000 loans/s.
    std::printf("floor-%s: %ld loans in %.3f s: %.0f loans/s (%s)\n", name.c_str(), loans, seconds, loans / seconds, note.c_str());
}

} // namespace trelm::bench
