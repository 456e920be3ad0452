#include "testing/host_faults.h"

#include <charconv>
#include <stdexcept>
#include <utility>

#include "refhost/brantel_session.h"
#include "refhost/session.h"

namespace trelm::testing {
namespace {

// Forwards every read to target, and fails the read with index fail_at.
class FaultyCursor final : public refhost::IndexCursor {
  public:
    FaultyCursor(std::unique_ptr<refhost::IndexCursor> target, int fail_at) : target_(std::move(target)), fail_at_(fail_at) {}
    bool next(MNDC_Record& row, std::string& error) override {
        const int index = reads_++;
        if (index == fail_at_) {
            error = "injected fault: read " + std::to_string(index) + " of the statement failed";
            return false;
        }
        return target_->next(row, error);
    }
    bool failed_on_bad_row() const override { return target_->failed_on_bad_row(); }

  private:
    std::unique_ptr<refhost::IndexCursor> target_;
    int fail_at_;
    int reads_ = 0;
};

[[noreturn]] void bad_fault(std::string_view text, std::string_view why) {
    throw std::invalid_argument("TRELM_FAULT=\"" + std::string(text) + "\": " + std::string(why) +
                                "; expected set_sql, read_at:N, rewrite, trace_append, queue_append or balance, "
                                "optionally followed by @LOAN");
}

} // namespace

FaultyIndex::FaultyIndex(refhost::IndexBackend* target, bool fail_statements, int fail_read_at)
    : target_(target), fail_statements_(fail_statements), fail_read_at_(fail_read_at) {}

std::unique_ptr<refhost::IndexCursor> FaultyIndex::run(const std::string& statement, std::string& error) {
    if (fail_statements_) {
        error = "injected fault: the back end failed the statement";
        return nullptr;
    }
    std::unique_ptr<refhost::IndexCursor> cursor = target_->run(statement, error);
    if (cursor == nullptr || fail_read_at_ < 0) return cursor;
    return std::make_unique<FaultyCursor>(std::move(cursor), fail_read_at_);
}

void FaultInjector::inject(const HostFaults& faults) {
    refhost::Session& s = refhost::session();
    if (faults.set_sql || (faults.read_at >= 0 && s.index != nullptr)) {
        index_ = std::make_unique<FaultyIndex>(s.index, faults.set_sql, faults.read_at);
        s.index = index_.get();
    }
    const auto write_failed = [](auto&&, std::string& error) {
        error = "injected fault: write failed";
        return false;
    };
    if (faults.rewrite) s.on_rewrite = write_failed;
    if (faults.trace_append) s.on_trace = write_failed;
    if (faults.queue_append) {
        s.on_queue = [](const TAB_N_Entry&, std::string& error) {
            error = "injected fault: the queue refused the entry";
            return false;
        };
    }
    if (faults.balance) {
        refhost::brantel_session().on_balance = [](const refhost::BalanceRequest& request, double&, std::string& error) {
            error = std::string("injected fault: the ") + refhost::balance_kind_name(request.kind) +
                    " balance request for loan '" + request.loan + "' failed";
            return false;
        };
    }
}

NamedFault parse_named_fault(std::string_view text) {
    NamedFault fault;
    std::string_view op = text;
    if (const auto at = text.find('@'); at != std::string_view::npos) {
        op = text.substr(0, at);
        fault.loan = std::string(text.substr(at + 1));
        if (fault.loan.empty()) bad_fault(text, "no loan number after @");
    }
    if (op == "set_sql") {
        fault.faults.set_sql = true;
    } else if (op == "rewrite") {
        fault.faults.rewrite = true;
    } else if (op == "trace_append") {
        fault.faults.trace_append = true;
    } else if (op == "queue_append") {
        fault.faults.queue_append = true;
    } else if (op == "balance") {
        fault.faults.balance = true;
    } else if (op.starts_with("read_at:")) {
        const std::string_view digits = op.substr(8);
        int n = -1;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n < 0) {
            bad_fault(text, "read_at needs a read index, a whole number 0 or more");
        }
        fault.faults.read_at = n;
    } else {
        bad_fault(text, "unknown operation \"" + std::string(op) + "\"");
    }
    return fault;
}

} // namespace trelm::testing
