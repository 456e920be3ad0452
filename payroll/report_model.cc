#include "payroll/report_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/hint_text.h"
#include "base/number_text.h"
#include "db/schema.h"
#include "payroll/compare.h"
#include "payroll/employee_totals_histogram.h"
#include "payroll/explain.h"
#include "payroll/replay.h"
#include "payroll/run_summary.h"
#include "payroll/what_moved.h"
#include "record/kept_inputs.h"
#include "record/loan_reader.h"
#include "record/run_inputs.h"
#include "record/run_loan_types.h"
#include "record/run_no_line_loans.h"
#include "record/run_store.h"

#ifndef TRELM_VERSION
#error "TRELM_VERSION must be defined by the build"
#endif

namespace trelm::payroll {
namespace {

// The loans the report details, each with why; the first reason given for a loan decides
// where it stands when there are more than the report details. Only the first `limit` loans
// are kept (with every reason they were named for); past them the list keeps how many other
// loans were named, so a long list of loans without lines is counted, not held.
class DetailList {
  public:
    explicit DetailList(std::size_t limit) : limit_(limit) {}

    void add(const std::string& loan, const std::string& why) {
        if (add_kept(loan, why)) return;
        if (beyond_.insert(loan).second) ++named_beyond_;
    }
    // A loan of a group whose loans are distinct and named by no later add: past the kept
    // loans it is counted, unless an earlier add named it, and not held.
    void add_distinct(const std::string& loan, const std::string& why) {
        if (add_kept(loan, why)) return;
        if (!beyond_.contains(loan)) ++named_beyond_;
    }
    // How many distinct loans were named.
    std::size_t size() const { return order_.size() + named_beyond_; }
    // The kept loans, sorted by loan number.
    std::vector<std::pair<std::string, std::string>> first() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::string& loan : order_) out.emplace_back(loan, why_.at(loan));
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    // Adds why to a kept loan, or keeps a new loan while there is room; false when the loan
    // is past the kept ones.
    bool add_kept(const std::string& loan, const std::string& why) {
        if (auto it = why_.find(loan); it != why_.end()) {
            if (it->second.find(why) == std::string::npos) it->second += "; " + why;
            return true;
        }
        if (order_.size() >= limit_) return false;
        why_.emplace(loan, why);
        order_.push_back(loan);
        return true;
    }

    std::size_t limit_;
    std::map<std::string, std::string> why_;
    std::vector<std::string> order_;
    std::set<std::string> beyond_; // loans past the kept ones named by add
    std::size_t named_beyond_ = 0;
};

RunRecord report_run(db::Connection& connection, const PeriodReportOptions& options) {
    std::optional<std::int64_t> id = options.run;
    if (!id) {
        id = run_in_force(connection, options.period);
        if (!id) {
            // A period whose runs were all voided has runs: it is said so, not that it has none.
            std::string voided;
            for (const RunRecord& run : list_runs(connection))
                if (run.period.text() == options.period.text()) voided += (voided.empty() ? "" : ", ") + std::to_string(run.id);
            if (!voided.empty())
                throw base::Error(base::ErrorKind::bad_input, "period " + options.period.text() + " has no run in force: its runs (" +
                                                                  voided + ") are all void (see `trelm runs`)");
            throw base::Error(base::ErrorKind::bad_input,
                              "period " + options.period.text() + " has no complete run yet (see `trelm runs`)");
        }
    }
    // A pruned run's lines and loans without lines are gone: a report of it would show nothing.
    RunRecord run = run_with_lines(connection, *id);
    if (run.period.text() != options.period.text())
        throw base::Error(base::ErrorKind::bad_input,
                          "run " + std::to_string(*id) + " is of period " + run.period.text() + ", not of " + options.period.text());
    return run;
}

ReportModel::ConceptRow concept_row(const std::string& code, const ConceptTotals& after, const ConceptTotals& before,
                                    const base::ExactSum& difference) {
    return ReportModel::ConceptRow{code, after.entries, after.total, before.entries, before.total, difference};
}

// The report's heading: the run, the database and module it was made with, and its void.
void add_heading(db::Connection& connection, const call::Module& module, const PeriodReportOptions& options, const RunRecord& run,
                 ReportModel& m) {
    m.period = run.period;
    m.run = run.id;
    m.codes = run.codes;
    m.status = run.status;
    m.started = run.started;
    m.finished = run.finished;
    m.loans = run.loans;
    m.entries = run.entries;
    m.database = options.database;
    m.module_version = trelm_version();
    m.module_path = module.path().string();
    m.written = options.written;
    if (const std::optional<VoidRecord> voided = run_void(connection, run.id)) {
        m.voided = voided->voided;
        m.voided_by = voided->by;
        m.void_reason = voided->reason;
    }
}

// Whether two texts of a few bytes (concept codes, loan types) are the same, compared in place
// rather than by a call for each, once a line.
bool same_short_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The deduction per employee, added up from lines that come with the lines of one employee
// together: the employees' totals go to a histogram builder that keeps them out of memory.
class EmployeeTotals {
  public:
    // Adds a line of employee; answers false, adding nothing, once the employees stop coming in
    // byte order (an employee's lines are then not known to be together).
    bool add(std::string_view employee, double valor) {
        if (!in_order_) return false;
        if (open_ && employee == employee_) {
            values_of_employee_.push_back(valor);
            return true;
        }
        if (open_ && employee < std::string_view(employee_)) {
            in_order_ = false;
            totals_ = EmployeeTotalsHistogram(); // the totals so far are of no use
            return false;
        }
        close();
        open_ = true;
        employee_.assign(employee);
        values_of_employee_.assign(1, valor);
        return true;
    }
    bool in_order() const { return in_order_; }
    // REQUIRES: in_order().
    void add_to(ReportModel& m) {
        close();
        m.histogram = totals_.bins();
        m.employees = employees_;
    }

  private:
    void close() {
        if (!open_) return;
        open_ = false;
        ++employees_;
        // An employee's few lines are added as an expansion (base::ExactAmount), the same
        // exact sum rounded once that a wide sum gives, at a few operations a line.
        amount_.assign(values_of_employee_);
        if (const double value = amount_.value(); std::isfinite(value)) totals_.add(value);
    }

    EmployeeTotalsHistogram totals_; // each employee's total, but those that are not finite
    std::int64_t employees_ = 0;
    std::string employee_;                   // the employee whose lines come now
    std::vector<double> values_of_employee_; // and the values of those lines
    base::ExactAmount amount_;               // their sum, its room kept from employee to employee
    bool open_ = false;
    bool in_order_ = true;
};

// What the report adds up from the run's lines in one read of them, in loan order: the totals
// per loan type (as the run computed each loan) and concept code, and the deduction per
// employee while the employees come in byte order (as when loan numbers follow the employees);
// else that is left to add_employee_totals.
class LineTotals {
  public:
    LineTotals(db::Connection& connection, std::int64_t run) : types_(connection, run) {}

    void add(const PostedLine& line) {
        const std::string_view type = types_.type_of(line.loan);
        add_of_type(type, line, last_of_type(type)[0]);
    }

    // The lines of one loan: its type is looked up once, and each line's row is first looked
    // for where the line in its place in the loan of the same type before went (loans of a
    // type post their concepts in the same order).
    void add_loan(std::span<const PostedLine> lines) {
        const std::string_view type = types_.type_of(lines.front().loan);
        LastRows& last = last_of_type(type);
        for (std::size_t i = 0; i < lines.size(); ++i) add_of_type(type, lines[i], last[std::min(i, last.size() - 1)]);
    }

    EmployeeTotals& employees() { return employees_; }

    void add_loan_types_to(ReportModel& m) {
        m.loan_types_now = types_.source() == LoanTypeSource::loan_table;
        std::sort(rows_.begin(), rows_.end(), [](const ReportModel::LoanTypeRow& a, const ReportModel::LoanTypeRow& b) {
            return std::tie(a.loan_type, a.code) < std::tie(b.loan_type, b.code);
        });
        m.loan_types = std::move(rows_);
    }

  private:
    void add_of_type(std::string_view type, const PostedLine& line, std::size_t& last) {
        ReportModel::LoanTypeRow& row = by_type(type, line.concepto, last);
        ++row.entries;
        row.total.add(line.valor);
        (void)employees_.add(line.employee, line.valor);
    }

    // A run's lines fall in a few loan types and concepts: the row last (of the line before in
    // its place) is the likely one, and else a look along the few rows.
    ReportModel::LoanTypeRow& by_type(std::string_view type, std::string_view code, std::size_t& last) {
        auto is = [&](const ReportModel::LoanTypeRow& row) {
            return same_short_text(row.code, code) && same_short_text(row.loan_type, type);
        };
        if (last < rows_.size() && is(rows_[last])) return rows_[last];
        for (last = 0; last < rows_.size(); ++last)
            if (is(rows_[last])) return rows_[last];
        ReportModel::LoanTypeRow& row = rows_.emplace_back();
        row.loan_type = type;
        row.code = code;
        return row;
    }

    // The row of the line last in each place of a loan (the fourth and after).
    using LastRows = std::array<std::size_t, 4>;

    // Those of the loans of the type: a run has a few types, met one after another, so the
    // type of the loan before is looked at first.
    LastRows& last_of_type(std::string_view type) {
        if (type_at_ < last_by_type_.size() && same_short_text(last_by_type_[type_at_].first, type)) return last_by_type_[type_at_].second;
        for (type_at_ = 0; type_at_ < last_by_type_.size(); ++type_at_)
            if (same_short_text(last_by_type_[type_at_].first, type)) return last_by_type_[type_at_].second;
        return last_by_type_.emplace_back(std::string(type), LastRows{}).second;
    }

    RunLoanTypes types_;
    std::vector<ReportModel::LoanTypeRow> rows_;                 // in the order first met
    std::vector<std::pair<std::string, LastRows>> last_by_type_; // in the order first met
    std::size_t type_at_ = 0;                                    // in last_by_type_, the type of the loan before
    EmployeeTotals employees_;
};

// Totals per concept and the changes per loan: the comparison of `trelm compare`, returned for
// what the report leaves out of it. The totals per loan type and the deduction per employee are
// added up from the run's lines as the comparison reads them (on SQLite, where the loan types
// are read beside them); a server streams one result at a time per connection, so there they
// are added up in a read of the run's lines of their own.
Comparison add_comparison(db::Connection& connection, const PeriodReportOptions& options, const RunRecord& run, LineTotals& totals,
                          ReportModel& m) {
    const CompareSide before =
        options.against ? side_named(connection, *options.against) : in_force_side(connection, previous_period(run.period));
    const bool beside_the_comparison = connection.dialect() == db::Dialect::sqlite;
    CompareOptions compare;
    compare.max_loans = options.largest_changes;
    if (beside_the_comparison) compare.each_after_loan = [&](std::span<const PostedLine> lines) { totals.add_loan(lines); };
    Comparison comparison = compare_sides(connection, before, run_side(connection, run.id), compare);
    if (!beside_the_comparison) for_each_line(connection, run.id, [&](const PostedLine& line) { totals.add(line); });
    name_what_moved(connection, comparison);
    m.moved_named = comparison.moved_named;
    m.moved_unknown = comparison.moved_unknown;
    m.against = comparison.before.label;
    m.against_run = comparison.before.run;
    for (const ConceptComparison& c : comparison.concepts) m.concepts.push_back(concept_row(c.code, c.after, c.before, c.difference()));
    const ConceptTotals after_all = comparison.after_total(), before_all = comparison.before_total();
    m.all = concept_row("", after_all, before_all, after_all.total - before_all.total);
    for (const LoanComparison& loan : comparison.loans)
        m.largest_changes.push_back(ReportModel::Change{loan.loan, loan.employee, loan_change_text(loan.change), loan.after_total.sum(),
                                                        loan.before_total.sum(), loan.difference(), moved_text(loan.moved)});
    m.loans_differing = comparison.loans_differing();
    totals.add_loan_types_to(m);
    return comparison;
}

// The deduction per employee as a histogram: from the read of the lines in loan order when the
// employees came one after another there, else from the lines read sorted by employee (the
// database sorts them, on SQLite in its temporary store, so that the memory needed does not
// grow with the run).
void add_employee_totals(db::Connection& connection, std::int64_t run, EmployeeTotals& in_loan_order, ReportModel& m) {
    if (in_loan_order.in_order()) return in_loan_order.add_to(m);
    EmployeeTotals sorted;
    for_each_line_by_employee(connection, run, [&](std::string_view name, double valor) { (void)sorted.add(name, valor); });
    sorted.add_to(m);
}

// The loans with lines in the run, in loan-number order.
std::vector<std::string> loans_with_lines(db::Connection& connection, std::int64_t run) {
    std::vector<std::string> loans;
    for_each_line(connection, run, [&](const PostedLine& line) {
        if (loans.empty() || loans.back() != line.loan) loans.push_back(line.loan);
    });
    return loans;
}

// How many loans got no line for each reason (in the order of the reasons), and every prompt
// the run showed.
void add_no_lines_and_prompts(db::Connection& connection, std::int64_t run, ReportModel& m) {
    std::map<NoLineReason, std::int64_t> counts;
    for (const auto& [key, loans] : run_no_line_counts(connection, run))
        if (const std::optional<NoLineReason> reason = no_line_reason_of_key(key)) counts[*reason] += loans;
    for (const auto& [reason, loans] : counts) {
        m.no_line.push_back(ReportModel::NoLineGroup{no_line_reason_text(reason), loans, reason});
        m.loans_without_lines += loans;
    }
    for (auto& [loan, text] : run_prompts(connection, run)) m.prompts.push_back(ReportModel::Prompt{std::move(loan), std::move(text)});
}

// Each detailed loan's call replayed from what the run kept, the run's index rows put in place
// once for all of them, beside what the run posted for it; a run made before it kept them is
// recomputed on today's tables, and says so. A loan that cannot be detailed carries its error.
void add_details(db::Connection& connection, const call::Module& module, const RunRecord& run,
                 const std::vector<std::pair<std::string, std::string>>& detailed, ReportModel& m) {
    const KeptState kept = kept_state(connection, run.id);
    std::optional<KeptRun> kept_run;
    if (kept == KeptState::kept) kept_run = read_kept_run(connection, run.id);
    std::optional<RunReplay> replay;
    if (kept_run) replay.emplace(module, *kept_run);
    std::optional<KeptLoanReader> kept_loans;
    if (kept_run) kept_loans.emplace(connection, run.id);
    std::optional<LoanExplainer> explainer;
    if (!kept_run) explainer.emplace(connection, module, run.period, run.codes);
    LoanLinesReader posted(connection, run.id);
    for (const auto& [loan, why] : detailed) {
        ReportModel::LoanDetail detail;
        detail.loan = loan;
        detail.why = why;
        // What the run posted for the loan, found by its key in the run's record.
        detail.posted = posted.lines(loan);
        try {
            if (kept_run) {
                std::optional<KeptLoan> kept_loan = kept_loans->read(loan);
                if (!kept_loan)
                    throw base::Error(base::ErrorKind::bad_input, "run " + std::to_string(run.id) + " did not settle this loan");
                detail.employee = kept_loan->loan.msp.EMPLEADO;
                detail.loan_type = kept_loan->loan.loan_type;
                detail.stored_vlr_k = kept_loan->loan.msp.VLR_K;
                detail.effects = replay->replay(*kept_loan, ReplayTrace::on);
                detail.source = "replayed from what run " + std::to_string(run.id) + " kept";
                detail.differences = replay_differences(detail.posted, *kept_loan, detail.effects);
            } else {
                Explanation explanation = explainer->explain(loan);
                detail.employee = explanation.loan.msp.EMPLEADO;
                detail.loan_type = explanation.loan.loan_type;
                detail.stored_vlr_k = explanation.loan.msp.VLR_K;
                detail.effects = std::move(explanation.effects);
                detail.source = "recomputed on today's tables: " + not_kept_message(run.id, kept);
                KeptLoan as_posted;
                as_posted.rewritten = detail.effects.rewritten;
                as_posted.vlr_k_written = detail.effects.vlr_k;
                detail.differences = replay_differences(detail.posted, as_posted, detail.effects, OtherCall::recomputation);
            }
        } catch (const base::Error& e) {
            detail.error = e.what();
        }
        m.details.push_back(std::move(detail));
    }
}

} // namespace

const char* trelm_version() { return TRELM_VERSION; }

NoLineLoans stored_no_line_loans(db::Connection& connection, std::int64_t run) {
    return [&connection, run](const ReportModel::NoLineGroup& group, const std::function<void(const std::string& loan)>& each) {
        for_each_no_line_loan(connection, run, no_line_reason_key(group.kind), each);
    };
}

ReportModel build_report_model(db::Connection& connection, const call::Module& module, const PeriodReportOptions& options) {
    db::check_schema(connection);
    const RunRecord run = report_run(connection, options);

    ReportModel m;
    add_heading(connection, module, options, run, m);
    LineTotals totals(connection, run.id);
    const Comparison comparison = add_comparison(connection, options, run, totals, m);
    add_employee_totals(connection, run.id, totals.employees(), m);
    const bool list_every_loan = run.loans <= options.list_every_loan_up_to;
    const std::vector<std::string> every_loan = list_every_loan ? loans_with_lines(connection, run.id) : std::vector<std::string>{};
    m.decimals = currency_decimals(connection);
    add_no_lines_and_prompts(connection, run.id, m);

    // The loans to detail, the most wanted first.
    DetailList wanted(options.max_details);
    for (const std::string& loan : options.loans) wanted.add(loan, "asked for");
    for (const ReportModel::Change& change : m.largest_changes) wanted.add(change.loan, "largest change");
    for (const ReportModel::Prompt& prompt : m.prompts) wanted.add(prompt.loan, "stop prompt");
    // A run's loans without lines are distinct (one stored row each); no later group names
    // them when the run's loans are not listed.
    const NoLineLoans no_line_loans = stored_no_line_loans(connection, run.id);
    for (const ReportModel::NoLineGroup& group : m.no_line)
        no_line_loans(group, [&](const std::string& loan) {
            if (list_every_loan)
                wanted.add(loan, "without lines");
            else
                wanted.add_distinct(loan, "without lines");
        });
    for (const std::string& loan : every_loan) wanted.add(loan, "in the run");
    add_details(connection, module, run, wanted.first(), m);

    // What the report leaves out, and how to see it.
    if (!list_every_loan) {
        m.left_out.push_back(base::grouped(run.loans) + " " + std::string(base::plural(run.loans, "loan was", "loans were")) +
                             " settled in run " + std::to_string(run.id) + "; the report lists only those it names " +
                             "(without lines, largest changes, stop prompts, asked for with --loan). `trelm export --run " +
                             std::to_string(run.id) + "` gives every line; `trelm report --loan N` adds a loan.");
    }
    if (comparison.loans_not_listed > 0)
        m.left_out.push_back(base::grouped(comparison.loans_not_listed) + " further loans whose lines differ from " +
                             comparison.before.label + " are not listed; `trelm compare` lists them all.");
    if (wanted.size() > options.max_details)
        m.left_out.push_back(
            base::grouped(static_cast<std::int64_t>(wanted.size() - options.max_details)) + " of the " +
            base::grouped(static_cast<std::int64_t>(wanted.size())) + " loans the report names have no detail block (at most " +
            base::grouped(static_cast<std::int64_t>(options.max_details)) + " do); `trelm explain --loan N` shows any of them.");
    return m;
}

} // namespace trelm::payroll
