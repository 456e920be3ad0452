#include "payroll/what_moved.h"

#include <algorithm>
#include <map>
#include <set>

#include "record/kept_inputs.h"

namespace trelm::payroll {
namespace {

// The kept loans of the run among wanted, by loan number.
std::map<std::string, KeptLoan> kept_loans(db::Connection& connection, std::int64_t run, const std::set<std::string>& wanted) {
    std::map<std::string, KeptLoan> loans;
    for_each_kept_loan_of(connection, run, wanted, [&](const KeptLoan& loan) { loans.emplace(loan.loan.msp.N_PRESTAMO, loan); });
    return loans;
}

// Why the side's inputs cannot be had, or "".
std::string why_not_kept(db::Connection& connection, const CompareSide& side) {
    if (side.run == 0) return side.label + " has no run";
    const KeptState state = kept_state(connection, side.run);
    return state == KeptState::kept ? "" : not_kept_message(side.run, state);
}

} // namespace

void name_what_moved(db::Connection& connection, Comparison& c) {
    for (const CompareSide* side : {&c.before, &c.after}) {
        c.moved_unknown = why_not_kept(connection, *side);
        if (!c.moved_unknown.empty()) return;
    }
    std::set<std::string> wanted;
    for (const LoanComparison& loan : c.loans) wanted.insert(loan.loan);
    const KeptRun before_run = read_kept_run(connection, c.before.run);
    const KeptRun after_run = read_kept_run(connection, c.after.run);
    const std::map<std::string, KeptLoan> before = kept_loans(connection, c.before.run, wanted);
    const std::map<std::string, KeptLoan> after = kept_loans(connection, c.after.run, wanted);
    for (LoanComparison& loan : c.loans) {
        auto b = before.find(loan.loan);
        auto a = after.find(loan.loan);
        loan.moved = moved_kinds(
            input_changes(before_run, b == before.end() ? nullptr : &b->second, after_run, a == after.end() ? nullptr : &a->second));
    }
    c.moved_named = true;
}

void keep_moved(Comparison& c, Moved kind, std::size_t max_loans) {
    std::vector<LoanComparison> kept;
    for (LoanComparison& loan : c.loans)
        if (kept.size() < max_loans && std::find(loan.moved.begin(), loan.moved.end(), kind) != loan.moved.end())
            kept.push_back(std::move(loan));
    c.loans_not_listed = c.loans_differing() - static_cast<std::int64_t>(kept.size());
    c.loans = std::move(kept);
}

} // namespace trelm::payroll
