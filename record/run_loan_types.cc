#include "record/run_loan_types.h"

#include <algorithm>

#include "record/kept_inputs.h"
#include "record/loan_reader.h"

namespace trelm::payroll {
namespace {

// The loan table's rows read at a time: as many as a stored row of kept loans holds.
constexpr std::size_t kLoanTableBatch = KeptLoanRow::kLoansPerRow;

} // namespace

RunLoanTypes::RunLoanTypes(db::Connection& connection, std::int64_t run)
    : connection_(connection), run_(run),
      source_(kept_state(connection, run) == KeptState::kept ? LoanTypeSource::run : LoanTypeSource::loan_table) {
    if (source_ == LoanTypeSource::run) row_around_ = prepare_kept_row_around(connection);
}

RunLoanTypes::~RunLoanTypes() = default;

bool RunLoanTypes::holds(std::string_view loan) const { return any_read_ && loan >= from_ && (to_end_ || loan <= to_); }

void RunLoanTypes::read_around(std::string_view loan) {
    read_.clear();
    at_ = 0;
    any_read_ = true;
    to_end_ = false;
    if (source_ == LoanTypeSource::run) {
        std::optional<KeptLoanTypes> kept = kept_loan_types_around(*row_around_, run_, loan);
        if (!kept) {
            // No stored row holds the loan: the run did not settle it.
            from_ = to_ = std::string(loan);
            return;
        }
        read_ = std::move(kept->loans);
        from_ = std::move(kept->first_loan);
        to_ = std::move(kept->last_loan);
        // The row's loans were kept in the order the run read them, which is loan-number order.
        if (!std::is_sorted(read_.begin(), read_.end())) std::sort(read_.begin(), read_.end());
        return;
    }
    read_ = loan_types_from(connection_, loan, kLoanTableBatch);
    from_ = std::string(loan);
    to_end_ = read_.size() < kLoanTableBatch;
    if (!to_end_) to_ = read_.back().first;
}

std::string_view RunLoanTypes::type_of(std::string_view loan) {
    if (!holds(loan)) {
        read_around(loan);
    } else {
        // Asked in loan order, the loan is the one asked last or the one after it.
        for (std::size_t at = at_; at < read_.size() && at <= at_ + 1; ++at)
            if (read_[at].first == loan) {
                at_ = at;
                return read_[at].second;
            }
    }
    const auto found = std::lower_bound(read_.begin(), read_.end(), loan,
                                        [](const auto& entry, std::string_view number) { return std::string_view(entry.first) < number; });
    if (found == read_.end() || found->first != loan) return {};
    at_ = static_cast<std::size_t>(found - read_.begin());
    return found->second;
}

} // namespace trelm::payroll
