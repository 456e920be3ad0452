// The record of payroll runs in the database: the RUNS row of each run, the lines it posted
// (TAB_N), the stop prompts it showed (RUN_PROMPTS), its totals per concept, every loan that
// got no line with the reason, and the VLR_K each loan row held before the run changed it;
// and the rule of which lines are in force for a period: those of its latest complete run
// (not void), so a later run of the same period supersedes an earlier one and no line is ever
// counted twice. A run is taken out of force by voiding it (void_run); the lines of old
// superseded runs go only when pruned (prune_runs).
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_RECORD_RUN_STORE_H
#define TRELM_RECORD_RUN_STORE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/exact_sum.h"
#include "db/connection.h"
#include "record/period.h"

namespace trelm::payroll {

// What a run is now. A run is one transaction, so a run that did not land leaves no row at all.
enum class RunStatus {
    running,  // its transaction has not ended yet: only the run itself sees its row
    complete, // landed
    voided,   // taken out of force by `trelm runs void` (RUN_VOIDS says who, when and why)
    pruned,   // superseded, and its lines removed by `trelm runs prune`; its RUNS row and totals stay
};

// The status as RUNS.STATUS stores it and people read it: "running", "complete", "void", "pruned".
const char* run_status_text(RunStatus status);

struct RunRecord {
    std::int64_t id = 0;
    Period period;
    std::string codes;
    std::string started;  // UTC, ISO 8601
    std::string finished; // UTC, ISO 8601
    std::int64_t loans = 0;
    std::int64_t entries = 0;
    std::int64_t prompts = 0;
    RunStatus status = RunStatus::complete;
    // Whether `trelm runs prune` removed its lines: status pruned, or void after it was pruned.
    bool lines_pruned = false;
};

// One posted line as stored.
struct PostedLine {
    std::int64_t run = 0;
    std::string loan;     // N_PRESTAMO
    std::string employee; // EMPLEADO as the loan row held it in the run
    int line_no = 0;      // 1 to 4: the place of the entry among those the loan's call appended
    std::string concepto;
    double valor = 0.0;
    std::string origen;
    double factor = 0.0;
};

// Entries and total value of one concept code (or of all).
struct ConceptTotals {
    std::int64_t entries = 0;
    base::ExactSum total; // the exact sum of the values: value() for JSON and CSV, rounded once for people
};

// Writes one run inside the connection's current transaction.
class RunWriter {
  public:
    // Allocates the next run id and stores the run's RUNS row. Throws base::Error.
    RunWriter(db::Connection& connection, const Period& period, const std::string& codes, const std::string& started);

    std::int64_t id() const { return id_; }

    // Stores a posted line of the run; throws base::Error. Lines and prompts may be kept and
    // written with others (db::RowWriter); finish() writes them all.
    void add_line(const PostedLine& line);
    // Stores a stop prompt shown for a loan; throws base::Error.
    void add_prompt(const std::string& loan, const std::string& text);
    // Stores a loan that got no line, with the key of the reason (RUN_NO_LINES.REASON).
    void add_no_line(const std::string& loan, const std::string& reason);
    // Stores the VLR_K the loan row held before the run changed it, and the one the run wrote.
    void add_vlr_k_change(const std::string& loan, double before, double after);
    // Stores the counts, the totals per concept and the end of the run, with the status
    // complete; throws base::Error.
    void finish(std::int64_t loans, std::int64_t entries, const std::string& finished,
                const std::map<std::string, ConceptTotals>& concepts = {});

  private:
    std::int64_t id_ = 0;
    std::int64_t prompts_ = 0;
    std::int64_t first_line_ = 0; // TAB_N.LINE_ID of the run's first line
    std::int64_t next_line_ = 0;  // of its next one
    std::unique_ptr<db::RowWriter> insert_line_;
    // On SQLite, the lines after the first, keyed by the table itself, and the check that
    // their keys came out as counted; null on a back end that does not key rows so.
    std::unique_ptr<db::RowWriter> insert_next_line_;
    std::unique_ptr<db::Statement> last_line_;
    std::unique_ptr<db::RowWriter> insert_prompt_;
    std::unique_ptr<db::RowWriter> insert_no_line_;
    std::unique_ptr<db::RowWriter> insert_vlr_k_;
    std::unique_ptr<db::Statement> insert_concept_;
    std::unique_ptr<db::Statement> finish_;
};

// Every run, oldest first.
std::vector<RunRecord> list_runs(db::Connection& connection);

// The run with that id, or nothing.
std::optional<RunRecord> find_run(db::Connection& connection, std::int64_t id);

// The run with that id, for a reader of its lines. Throws a bad-input error when there is no such run,
// or when prune removed its lines (status pruned, or void after it was pruned), saying what is
// still kept: its totals per concept (`trelm runs show`).
RunRecord run_with_lines(db::Connection& connection, std::int64_t id);

// The id of the latest complete run of the period (neither void nor pruned), or nothing when
// it has none.
std::optional<std::int64_t> run_in_force(db::Connection& connection, const Period& period);

// Calls each with every posted line of the run, in loan-number order and then line order,
// streaming them from the database: the range of TAB_N's key that the run's RUNS row records,
// read in key order (the order the run wrote them). On a server a slice of the range is read
// before its lines are passed on, so that each may run statements of its own on the connection.
// Throws a bad-input error for a stored value that does not pass its column or a line in the
// range that is another run's.
void for_each_line(db::Connection& connection, std::int64_t run, const std::function<void(const PostedLine&)>& each);

// Calls each with every posted line of the run, in the order for_each_line gives them, a block
// at a time: the first `lines` slots of block hold the block's lines (up to block_lines; the
// last block may hold fewer), read into slots kept from block to block, so that once the slots
// have held lines of the usual lengths a block is read without allocating. each may swap
// block's contents with a vector of its own (for a reader on another thread): the next lines
// are read into those slots. each must not use the connection. Throws as for_each_line does;
// when a line cannot be read, each is first called with the lines before it in the block, so
// that an error each finds in an earlier line is the one reported.
void for_each_line_block(db::Connection& connection, std::int64_t run, std::size_t block_lines,
                         const std::function<void(std::vector<PostedLine>& block, std::size_t lines)>& each);

// Calls each with the lines of every loan that either run posted, in loan-number order (by
// bytes): the loan's lines of run first and of run second, each in line order; either may be
// empty, never both. A run of 0 stands for no lines, and the same run twice gives its lines on
// both sides. Streams them, holding one loan's lines of each run at a time: on SQLite the two
// runs' ranges are merged as they are read, on a server they come as one sorted result. Every
// read of TAB_N goes through here, for_each_line and loan_lines, so the table's layout is known
// in this unit alone. Throws a bad-input error for a stored value that does not pass its
// column, a line in a run's range that is another run's, or a run's lines out of loan order.
// A line's line_no is left 0 where it is not read: a comparison does not look at it.
void for_each_loan_of_runs(db::Connection& connection, std::int64_t first, std::int64_t second,
                           const std::function<void(std::span<const PostedLine> first, std::span<const PostedLine> second)>& each);

// The lines the run posted for one loan, in line order.
std::vector<PostedLine> loan_lines(db::Connection& connection, std::int64_t run, const std::string& loan);

// loan_lines for one loan after another of a run, its statements made once. Each statement is
// reset before lines() returns, so that others of the connection may run between the calls.
class LoanLinesReader {
  public:
    LoanLinesReader(db::Connection& connection, std::int64_t run);
    ~LoanLinesReader();
    LoanLinesReader(const LoanLinesReader&) = delete;
    LoanLinesReader& operator=(const LoanLinesReader&) = delete;

    // The lines the run posted for the loan, in line order. Throws base::Error.
    std::vector<PostedLine> lines(const std::string& loan);

  private:
    // One keyed read of a search: the first line at or past key from, its key + 1 and its loan
    // number (none when there was no line, or its number was not a text).
    struct Probe {
        std::int64_t from = 0;
        std::int64_t next_line = 0;
        std::optional<std::string> number;
        // Whether that line sorts before loan, so that the loan's first line is past it; else
        // the loan's first line is at or before from.
        bool before(std::string_view loan) const { return number && std::string_view(*number) < loan; }
    };

    std::unique_ptr<db::Statement> probe_; // the first line at or past a key
    std::unique_ptr<db::Statement> read_;  // a few lines from a key on
    std::int64_t first_ = 1;               // the run's range of TAB_N's key
    std::int64_t last_ = 0;
    std::vector<Probe> probes_; // the keyed reads of the last search
};

// Calls each with the employee and the value of every posted line of the run, the lines of one
// employee together (employees in byte order), streaming them: the database sorts them, on
// SQLite in its temporary store, so that the memory needed does not grow with the run.
// Throws BadInput for a stored value that does not pass its column.
void for_each_line_by_employee(db::Connection& connection, std::int64_t run,
                               const std::function<void(std::string_view employee, double valor)>& each);

// Calls each with every posted line of the run, whole, ordered by employee, then concept code
// (both by bytes), then the order the run wrote them, streaming them: the database sorts them
// as for_each_line_by_employee does, so that the memory needed does not grow with the run.
// For totals per employee and concept; for_each_line_by_employee reads two columns alone.
// Throws a bad-input error as for_each_line does.
void for_each_line_by_employee_and_concept(db::Connection& connection, std::int64_t run,
                                           const std::function<void(const PostedLine&)>& each);

// The prompts of the run, in the order shown, each with its loan.
std::vector<std::pair<std::string, std::string>> run_prompts(db::Connection& connection, std::int64_t run);

// How a run's totals per concept were read.
enum class TotalsRead {
    exact,    // each the exact sum of the run's lines
    as_added, // stored without a remainder and the lines pruned: each as the run added it, which
              // for a run stored before trelm kept exact totals may differ in its last digits
};

// RUN_CONCEPTS.TOTAL_REMAINDER of an exact total: the terms after the nearest double, each as
// the shortest text that reads back as it, separated by spaces; "" when the double is exact.
std::string remainder_text(const base::ExactSum& total);

// The run's totals per concept code: as the run stored them (exactly: TOTAL and its
// remainder; recorded_concept_totals). A stored total without a remainder is exact when its
// double is, and is the sum in line order of a run stored before the remainders were kept;
// when every total of the run is stored without one the two cannot be told apart, so while
// the run's lines are kept the totals are added again exactly from them (the lines are the
// record). For a run stored without totals, they are added up exactly from its lines. When
// read is given it is told how the totals were read. Throws BadInput for a stored remainder
// that is not numbers.
std::map<std::string, ConceptTotals> run_concept_totals(db::Connection& connection, std::int64_t run, TotalsRead* read = nullptr);

// The run's totals per concept code as its record holds them, when the record says that they
// are the exact sums of its lines: stored with their remainders, which a run that keeps them
// gives for at least one concept (a run stored before trelm kept them has none). Nothing when
// the record cannot tell (every total stored without a remainder, or none stored): then they
// are added from the lines. Reads RUN_CONCEPTS alone. Throws BadInput for a stored remainder
// that is not numbers.
std::optional<std::map<std::string, ConceptTotals>> recorded_concept_totals(db::Connection& connection, std::int64_t run);

// Every loan of the run that got no line, in loan-number order, with its reason key.
std::vector<std::pair<std::string, std::string>> run_no_lines(db::Connection& connection, std::int64_t run);

// Who voided a run, when and why.
struct VoidRecord {
    std::string voided; // UTC, ISO 8601
    std::string by;
    std::string reason;
};

// The void of the run, or nothing when it is not void.
std::optional<VoidRecord> run_void(db::Connection& connection, std::int64_t run);

// Loan rows whose VLR_K a run changed and that something rewrote since.
struct RewrittenSince {
    std::string by;                 // "run 3 (2024-05)", or what else changed them
    std::int64_t rows = 0;          // how many of the run's rows
    std::vector<std::string> loans; // the first few of them, in loan-number order
};

// Whether a void puts back the VLR_K the run found on rows rewritten since.
enum class VoidOverwrite {
    refuse,    // the void is refused, naming what rewrote them
    overwrite, // --force: put back all the same, saying which rows are overwritten
};

// What voiding a run did.
struct VoidResult {
    RunRecord run;                           // as it was before the void
    bool was_in_force = false;               // whether its lines were the period's lines in force
    std::optional<std::int64_t> in_force;    // the period's run in force now; nothing: no lines in force
    std::int64_t loans_restored = 0;         // loan rows whose VLR_K went back
    std::vector<RewrittenSince> overwritten; // with VoidOverwrite::overwrite: the rows rewritten since, overwritten
};

// Takes the run out of force, in one transaction, recording record. When its lines were in
// force, the period's lines in force become those of its latest earlier run that is not void.
// Each loan row whose VLR_K the run changed gets back the value the run found there
// (RUN_VLR_K.VLR_K_BEFORE), and only those rows. The rows must not have been rewritten since:
// every run that landed after it and is not void settled the loan rows again, and a row whose
// VLR_K is no longer what the run wrote (RUN_VLR_K.VLR_K_AFTER) was changed by an import or a
// writer outside trelm; then the void is refused naming them, unless overwrite says to put the
// values back all the same (the result names the rows overwritten). A run that changed no
// VLR_K, or whose record of it was pruned, puts nothing back, whatever landed after it.
// Throws a bad-input error, changing nothing, when there is no such run, it is void already, its rows
// were rewritten since (and overwrite is refuse), or the run that would come back into force
// has been pruned.
VoidResult void_run(db::Connection& connection, std::int64_t run, const VoidRecord& record,
                    VoidOverwrite overwrite = VoidOverwrite::refuse);

// The rows rewritten since as a message names them: "run 3 (2024-05): 708 rows (P-0000001, ...)".
std::string rewritten_since_text(const std::vector<RewrittenSince>& found);

// What pruning removed.
struct PruneResult {
    std::vector<std::int64_t> runs; // the runs pruned, oldest first
    std::int64_t lines = 0;         // TAB_N lines removed
};

// Removes the lines (and the loans-without-lines, VLR_K records and kept inputs) of every complete run but
// the keep latest of each period, in one transaction; those runs keep their RUNS row and
// totals with the status pruned. Void runs are left as they are. REQUIRES keep >= 1, so the
// lines in force always stay. Throws base::Error.
PruneResult prune_runs(db::Connection& connection, std::int64_t keep);

} // namespace trelm::payroll

#endif // TRELM_RECORD_RUN_STORE_H
