// What the period report shows (`trelm report`), as plain values: the run and where it came
// from, the totals per concept beside the comparison side, the deduction per employee as a
// histogram, the largest changes per loan, the loans without lines by reason, the stop prompts,
// and for each loan the report names what `trelm explain` shows of it.
//
// The totals and the changes are those of the comparison that `trelm compare` and the run
// summary print (payroll/compare.h); this unit only selects and arranges them. A large run is
// not listed loan by loan: the report holds the loans it names (without lines, largest
// changes, those asked for) and says what it left out; of its loans without lines it holds
// only how many each reason has (stored_no_line_loans lists them).
//
// Threads: build_report_model works on the connection given, on the calling thread, and on the
// calling thread's reference-host session (it settles the loans it details with the trace on,
// as `trelm explain` does, writing nothing).
#ifndef TRELM_PAYROLL_REPORT_MODEL_H
#define TRELM_PAYROLL_REPORT_MODEL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/exact_sum.h"
#include "call/effects.h"
#include "call/module_loader.h"
#include "db/connection.h"
#include "payroll/run_summary.h"
#include "record/period.h"
#include "record/run_store.h"

namespace trelm::payroll {

struct ReportModel {
    // Entries and value of one concept code (or of all of them) on both sides.
    struct ConceptRow {
        std::string code; // the concept code (Concepto); "" for all of them
        std::int64_t entries = 0;
        base::ExactSum total; // exact sums of the lines, rounded only when shown
        std::int64_t against_entries = 0;
        base::ExactSum against_total;
        base::ExactSum difference; // total - against_total, exactly, as the comparison gives it
    };
    // The lines of one loan type and concept code: the loan type is MSP.TIPO of each loan as
    // the run computed it (for a run that kept no inputs, as the loan table holds it now).
    struct LoanTypeRow {
        std::string loan_type;
        std::string code;
        std::int64_t entries = 0;
        base::ExactSum total;
    };
    // One bar of the distribution of the deduction per employee: employees whose lines of the
    // run add up to a value in [low, high); the last bin may be open, holding every value from
    // low up to high, the largest (so that a few very large deductions do not squeeze the rest
    // into one bar).
    struct Bin {
        double low = 0.0;
        double high = 0.0;
        std::int64_t employees = 0;
        bool open = false;
    };
    // A loan whose lines differ from the comparison side.
    struct Change {
        std::string loan;
        std::string employee;
        std::string change; // "changed", "appeared", "disappeared"
        base::ExactSum total;
        base::ExactSum against_total;
        base::ExactSum difference;
        std::string moved; // the kinds of input that moved ("balance, rate"), when the model names them
    };
    // The loans of one reason are not held: a large run has many, and the page lists them as
    // they are read (NoLineLoans).
    struct NoLineGroup {
        std::string reason; // for people
        std::int64_t loans = 0;
        NoLineReason kind = NoLineReason::no_rate;
    };
    struct Prompt {
        std::string loan;
        std::string text;
    };
    // What `trelm explain` shows of a loan.
    struct LoanDetail {
        std::string loan;
        std::string employee;
        std::string loan_type;
        std::string why;                      // why the report names it: "without lines", "largest change", "asked for", ...
        std::string error;                    // when the loan could not be settled again (no longer in MSP, ...); the rest is then empty
        call::Effects effects;                // the call: replayed from what the run kept, or (a run made before it kept them) recomputed
        std::string source;                   // which of the two, for people
        std::vector<PostedLine> posted;       // the lines the run posted for the loan, from its record
        std::vector<std::string> differences; // where the call differs from what was posted; a fault for a replay
        double stored_vlr_k = 0.0;            // MSP.VLR_K as the call read it (the run's kept value, or the database's now)
    };

    // Whether the largest changes say what moved (both sides kept their inputs), and else why not.
    bool moved_named = false;
    std::string moved_unknown;

    // The run and where it came from.
    Period period;
    std::int64_t run = 0;
    std::string codes;
    RunStatus status = RunStatus::complete; // complete, or void for a run taken out of force
    // Who took a void run out of force, when (UTC) and why, as the run record keeps it.
    std::string voided;
    std::string voided_by;
    std::string void_reason;
    std::string started;
    std::string finished;
    std::int64_t loans = 0;
    std::int64_t entries = 0;
    std::string database;       // as the connection describes it, any password masked
    std::string module_version; // the version of trelm and its module
    std::string module_path;
    std::string written; // when the report was made, UTC

    // The comparison side, for people ("2024-05 in force (run 3)"); against_run 0: no lines.
    std::string against;
    std::int64_t against_run = 0;

    int decimals = 2; // the currency's decimals, as the settings give them

    std::vector<ConceptRow> concepts;    // in concept order
    ConceptRow all;                      // every concept together
    std::vector<LoanTypeRow> loan_types; // in loan type and concept order
    bool loan_types_now = false;         // the run kept no inputs: the types are the loan table's now, not the run's

    std::vector<Bin> histogram;
    std::int64_t employees = 0; // employees with lines in the run

    std::vector<Change> largest_changes; // largest first
    std::int64_t loans_differing = 0;    // loans whose lines differ from the comparison side

    std::vector<NoLineGroup> no_line; // by reason
    std::int64_t loans_without_lines = 0;
    std::vector<Prompt> prompts; // every stop prompt, in the order shown

    std::vector<LoanDetail> details;   // the loans the report names, in loan order
    std::vector<std::string> left_out; // sentences: what the report does not show, and how to see it
};

struct PeriodReportOptions {
    Period period;
    std::optional<std::int64_t> run;    // the run to report; default: the one in force for the period
    std::optional<std::string> against; // "YYYY-MM" (its lines in force) or a run id; default: the previous period
    std::vector<std::string> loans;     // loans to detail whatever the size of the run
    std::string database;               // how to name the database in the header
    std::string written;                // when the report is made, UTC (the caller reads the clock)

    // The report lists every loan of the run (with its detail) only up to this many loans; a
    // larger run's report lists the loans it names and says how many it left out.
    std::int64_t list_every_loan_up_to = 1000;
    std::size_t largest_changes = 10;
    // At most this many loans get a detail block; the loans asked for come first, then the
    // largest changes, the loans with prompts, the loans without lines.
    std::size_t max_details = 500;
};

// Calls each with every loan of a group of ReportModel::no_line, in loan order.
using NoLineLoans = std::function<void(const ReportModel::NoLineGroup& group, const std::function<void(const std::string& loan)>& each)>;

// The loans without lines of the run as its record holds them, read on the connection at
// each call (which must stay open while they are asked for). Throws base::Error at a call.
NoLineLoans stored_no_line_loans(db::Connection& connection, std::int64_t run);

// Reads the run, the comparison and the loans it names from the database and settles each
// named loan again with the trace on (nothing is written). Throws a bad-input error when the period,
// the run or the comparison side does not exist, the run is not of the period or was pruned
// (its lines are gone), base::Error when
// the database fails, call::ModuleError never (the module is loaded by the caller).
ReportModel build_report_model(db::Connection& connection, const call::Module& module, const PeriodReportOptions& options);

// The version of trelm the report names ("0.1.0").
const char* trelm_version();

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_REPORT_MODEL_H
