#include "payroll/run_writes.h"

#include <utility>

#include "base/error.h"
#include "db/column_type.h"

namespace trelm::payroll {
namespace {

// Writes a block holds before it goes to the writer thread: several hundred loans, so that the
// hand-over costs nothing beside the writes, and the two threads rarely wait for each other.
constexpr std::size_t kWritesPerBlock = 4096;

template <class... Ways> struct Overloaded : Ways... { using Ways::operator()...; };
template <class... Ways> Overloaded(Ways...) -> Overloaded<Ways...>;

} // namespace

RunWrites::RunWrites(RunWriter& run, LoanWriter& rows, KeptInputsWriter& kept, WritesPlace place)
    : run_(run), rows_(rows), kept_(kept), place_(place) {
    if (place_ != WritesPlace::beside_the_calls) return;
    filling_ = blocks_.take_empty();
    filling_->reserve(kWritesPerBlock + 64);
    writer_ = std::thread([this] { write_blocks(); });
}

RunWrites::~RunWrites() {
    abandoned_.store(true);
    stop();
}

void RunWrites::rewrite(const LoanRow& read, const MSP_Record& record) {
    if (!rows_.needs_writing(read, record)) return;
    if (place_ == WritesPlace::after_each_call) {
        rows_.write(read.msp.N_PRESTAMO, read.row_id, record);
        return;
    }
    filling_->emplace_back(std::make_unique<Rewrite>(Rewrite{read.msp.N_PRESTAMO, read.row_id, record}));
}

void RunWrites::loan(const LoanRow& read) { keep(LoanStart{read.msp.N_PRESTAMO, read.msp.EMPLEADO}); }

void RunWrites::start_loan(const LoanStart& loan) {
    line_.loan = loan.loan;
    line_.employee = loan.employee;
    line_.line_no = 0;
}

void RunWrites::entry(const call::PostedEntry& entry) { keep(entry); }
void RunWrites::prompt(const std::string& text) { keep(Prompt{text}); }
// The encoding is made on the calling thread, which has room beside the calls, and the full
// row goes to the writer.
void RunWrites::kept(const LoanRow& read, bool rewritten, double vlr_k_written) {
    if (!kept_row_.add(read, rewritten, vlr_k_written)) return;
    if (place_ == WritesPlace::after_each_call) {
        store_last_kept();
        return;
    }
    filling_->emplace_back(std::make_unique<KeptLoanRow>(std::move(kept_row_)));
    kept_row_.clear();
}
void RunWrites::rows_when_due() { keep(RowsWhenDue{}); }
void RunWrites::no_line(const char* reason) { keep(NoLine{reason}); }
void RunWrites::vlr_k_change(double before, double after) { keep(VlrKChange{before, after}); }

void RunWrites::end_loan() {
    if (place_ == WritesPlace::beside_the_calls && filling_->size() >= kWritesPerBlock) hand_over();
}

void RunWrites::finish() {
    if (place_ != WritesPlace::beside_the_calls) return;
    if (!filling_->empty()) hand_over();
    stop();
    rethrow_failure();
}

void RunWrites::store_last_kept() {
    kept_.store(kept_row_);
    kept_row_.clear();
}

void RunWrites::keep(Write write) {
    if (place_ == WritesPlace::after_each_call) {
        make(write);
    } else {
        filling_->push_back(std::move(write));
    }
}

void RunWrites::make(const Write& write) {
    std::visit(Overloaded{
                   [this](const LoanStart& loan) { start_loan(loan); },
                   [this](const call::PostedEntry& entry) {
                       ++line_.line_no;
                       line_.concepto = entry.Concepto;
                       line_.valor = entry.Valor;
                       line_.origen = entry.Origen;
                       line_.factor = entry.Factor;
                       run_.add_line(line_);
                   },
                   [this](const std::unique_ptr<Rewrite>& rewrite) {
                       try {
                           rows_.write(rewrite->loan, rewrite->row_id, rewrite->record);
                       } catch (const base::Error& e) {
                           throw base::Error(e.kind(), "loan " + db::quote_value(rewrite->loan) +
                                                           ": the rewrite of its MSP row did not land (" + e.what() + ")");
                       }
                   },
                   [this](const Prompt& prompt) { run_.add_prompt(line_.loan, prompt.text); },
                   [this](const std::unique_ptr<KeptLoanRow>& row) { kept_.store(*row); },
                   [this](RowsWhenDue) { rows_.flush_when_due(); },
                   [this](const NoLine& no_line) { run_.add_no_line(line_.loan, no_line.reason); },
                   [this](const VlrKChange& change) { run_.add_vlr_k_change(line_.loan, change.before, change.after); },
               },
               write);
}

// The calling thread's block goes to the writer, and the block the writer made last comes
// back, emptied, to fill: once the writer is done with it, so that two blocks at most exist.
// When the writer failed it takes no more blocks, and its error is thrown here.
void RunWrites::hand_over() {
    blocks_.hand_over(filling_);
    filling_ = blocks_.take_empty();
    if (!filling_) rethrow_failure();
    filling_->reserve(kWritesPerBlock + 64);
}

// The writer thread: each block in turn, until no block follows; the first write that fails
// ends it, with its error kept for the calling thread. A block made is emptied here, so that
// what its writes hold is let go on this thread.
void RunWrites::write_blocks() {
    for (;;) {
        std::vector<Write>* block = blocks_.take_full();
        if (!block) return;
        try {
            for (const Write& write : *block) {
                if (abandoned_.load(std::memory_order_relaxed)) break;
                make(write);
            }
        } catch (...) {
            failure_ = std::current_exception();
            blocks_.stop();
            return;
        }
        block->clear();
        blocks_.give_back(block);
    }
}

// The writer's error, once its thread has stopped the hand-off or ended.
void RunWrites::rethrow_failure() {
    if (failure_) std::rethrow_exception(failure_);
}

// Lets the writer make the blocks handed over (or pass over them, once abandoned), then ends
// its thread.
void RunWrites::stop() {
    if (!writer_.joinable()) return;
    blocks_.finish();
    writer_.join();
}

} // namespace trelm::payroll
