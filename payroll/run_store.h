// The record of payroll runs in the database: the RUNS row of each run, the lines it posted
// (TAB_N) and the stop prompts it showed (RUN_PROMPTS); and the rule of which lines are in
// force for a period: those of its latest complete run, so a later run of the same period
// supersedes an earlier one and no line is ever counted twice. Nothing of an earlier run is
// ever deleted.
//
// Threads: works on the connection given, on the calling thread.
#ifndef TRELM_PAYROLL_RUN_STORE_H
#define TRELM_PAYROLL_RUN_STORE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "payroll/period.h"

namespace trelm::payroll {

// Status of a run that landed. A run is one transaction, so no other status is ever stored.
inline constexpr const char* kRunComplete = "complete";

struct RunRecord {
    std::int64_t id = 0;
    Period period;
    std::string codes;
    std::string started;  // UTC, ISO 8601
    std::string finished; // UTC, ISO 8601
    std::int64_t loans = 0;
    std::int64_t entries = 0;
    std::int64_t prompts = 0;
    std::string status;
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

// Writes one run inside the connection's current transaction.
class RunWriter {
  public:
    // Allocates the next run id and stores the run's RUNS row. Throws DbError.
    RunWriter(db::Connection& connection, const Period& period, const std::string& codes, const std::string& started);

    std::int64_t id() const { return id_; }

    // Stores a posted line of the run; throws DbError. Lines and prompts may be kept and
    // written with others (db::RowWriter); finish() writes them all.
    void add_line(const PostedLine& line);
    // Stores a stop prompt shown for a loan; throws DbError.
    void add_prompt(const std::string& loan, const std::string& text);
    // Stores the counts and the end of the run, with the status complete; throws DbError.
    void finish(std::int64_t loans, std::int64_t entries, const std::string& finished);

  private:
    std::int64_t id_ = 0;
    std::int64_t prompts_ = 0;
    std::unique_ptr<db::RowWriter> insert_line_;
    std::unique_ptr<db::RowWriter> insert_prompt_;
    std::unique_ptr<db::Statement> finish_;
};

// Every run, oldest first.
std::vector<RunRecord> list_runs(db::Connection& connection);

// The run with that id, or nothing.
std::optional<RunRecord> find_run(db::Connection& connection, std::int64_t id);

// The id of the latest complete run of the period, or nothing when it has none.
std::optional<std::int64_t> run_in_force(db::Connection& connection, const Period& period);

// Calls each with every posted line of the run, in loan-number order and then line order,
// streaming them from the database.
void for_each_line(db::Connection& connection, std::int64_t run, const std::function<void(const PostedLine&)>& each);

// Calls each with every posted line of the runs (one or two ids), in loan-number order, then
// run order, then line order, streaming them from the database as one result. Every read of
// TAB_N goes through this function, so the table's layout is known here alone.
void for_each_line_of_runs(db::Connection& connection, const std::vector<std::int64_t>& runs,
                           const std::function<void(const PostedLine&)>& each);

// The prompts of the run, in the order shown, each with its loan.
std::vector<std::pair<std::string, std::string>> run_prompts(db::Connection& connection, std::int64_t run);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_RUN_STORE_H
