#include "record/run_loan_types.h"

#include <algorithm>

#include "record/kept_inputs.h"
#include "record/loan_reader.h"

namespace trelm::payroll {

void RunLoanTypes::add(const std::string& loan, const std::string& type) {
    // Loans come in loan order and a run's loans share a few types: the last one is the likely one.
    auto known = std::find(types_.rbegin(), types_.rend(), type);
    if (known == types_.rend()) {
        types_.push_back(type);
        known = types_.rbegin();
    }
    loans_.emplace_back(loan, static_cast<std::uint32_t>(types_.rend() - known - 1));
}

RunLoanTypes RunLoanTypes::read(db::Connection& connection, std::int64_t run) {
    RunLoanTypes types;
    if (kept_state(connection, run) == KeptState::kept) {
        for_each_kept_loan(connection, run, [&](const KeptLoan& kept) { types.add(kept.loan.msp.N_PRESTAMO, kept.loan.loan_type); });
    } else {
        types.source_ = LoanTypeSource::loan_table;
        for (const auto& [loan, type] : loan_type_of_loans(connection)) types.add(loan, type);
    }
    auto by_loan = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(types.loans_.begin(), types.loans_.end(), by_loan)) std::sort(types.loans_.begin(), types.loans_.end(), by_loan);
    return types;
}

std::string_view RunLoanTypes::type_of(std::string_view loan) const {
    const auto found = std::lower_bound(loans_.begin(), loans_.end(), loan,
                                        [](const auto& entry, std::string_view number) { return std::string_view(entry.first) < number; });
    if (found == loans_.end() || found->first != loan) return {};
    return types_[found->second];
}

} // namespace trelm::payroll
