#include "payroll/report_model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "base/error.h"
#include "base/hint_text.h"
#include "base/nice_step.h"
#include "base/number_text.h"
#include "db/schema.h"
#include "payroll/compare.h"
#include "payroll/explain.h"
#include "payroll/replay.h"
#include "payroll/run_summary.h"
#include "payroll/what_moved.h"
#include "record/kept_inputs.h"
#include "record/loan_reader.h"
#include "record/run_inputs.h"
#include "record/run_loan_types.h"
#include "record/run_store.h"

#ifndef TRELM_VERSION
#error "TRELM_VERSION must be defined by the build"
#endif

namespace trelm::payroll {
namespace {

// The bins of a histogram of the deduction per employee: about kBins bins of one width of 1,
// 2 or 5 times a power of ten, from a multiple of it at or below the smallest value up to the
// value that kTailShare of the values exceed; those go to one open last bin, so that a few
// very large deductions leave the bars of the rest readable.
constexpr int kBins = 20;
constexpr double kTailShare = 0.01;

// REQUIRES: values sorted, all finite.
std::vector<ReportModel::Bin> histogram_of(const std::vector<double>& values) {
    std::vector<ReportModel::Bin> bins;
    if (values.empty()) return bins;
    const double lowest = values.front(), highest = values.back();
    const std::size_t tail = static_cast<std::size_t>(static_cast<double>(values.size()) * kTailShare);
    const double top = values[values.size() - 1 - tail];
    const double step = base::nice_step(top - lowest, kBins);
    const double start = std::floor(lowest / step) * step;
    // Bins up to the one that holds top; an open bin after them when values lie beyond it.
    auto closed = static_cast<std::size_t>(std::floor((top - start) / step)) + 1;
    for (std::size_t i = 0; i < closed; ++i)
        bins.push_back(ReportModel::Bin{.low = start + step * static_cast<double>(i), .high = start + step * static_cast<double>(i + 1)});
    if (highest >= bins.back().high) bins.push_back(ReportModel::Bin{.low = bins.back().high, .high = highest, .open = true});
    for (double value : values) {
        auto index = static_cast<std::size_t>(std::floor((value - start) / step));
        ++bins[std::min(index, bins.size() - 1)].employees;
    }
    return bins;
}

// The loans the report details, each with why; the first reason given for a loan decides
// where it stands when there are more than the report details.
class DetailList {
  public:
    void add(const std::string& loan, const std::string& why) {
        auto [it, fresh] = why_.try_emplace(loan, why);
        if (fresh)
            order_.push_back(loan);
        else if (it->second.find(why) == std::string::npos)
            it->second += "; " + why;
    }
    std::size_t size() const { return order_.size(); }
    // The first limit loans in the order added, then sorted by loan number.
    std::vector<std::pair<std::string, std::string>> first(std::size_t limit) const {
        std::vector<std::pair<std::string, std::string>> out;
        for (std::size_t i = 0; i < order_.size() && i < limit; ++i) out.emplace_back(order_[i], why_.at(order_[i]));
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::map<std::string, std::string> why_;
    std::vector<std::string> order_;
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

// Totals per concept and the changes per loan: the comparison of `trelm compare`, returned for
// what the report leaves out of it. The totals per loan type (as the run computed each loan)
// and concept code are added up from the run's lines as the comparison reads them.
Comparison add_comparison(db::Connection& connection, const PeriodReportOptions& options, const RunRecord& run, ReportModel& m) {
    const CompareSide before =
        options.against ? side_named(connection, *options.against) : in_force_side(connection, previous_period(run.period));
    std::map<std::pair<std::string, std::string>, ConceptTotals> per_type;
    const RunLoanTypes types = RunLoanTypes::read(connection, run.id);
    CompareOptions compare;
    compare.max_loans = options.largest_changes;
    compare.each_after_line = [&](const PostedLine& line) {
        ConceptTotals& by_type = per_type[{std::string(types.type_of(line.loan)), line.concepto}];
        ++by_type.entries;
        by_type.total.add(line.valor);
    };
    Comparison comparison = compare_sides(connection, before, run_side(connection, run.id), compare);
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
    m.loan_types_now = types.source() == LoanTypeSource::loan_table;
    for (const auto& [key, totals] : per_type)
        m.loan_types.push_back(ReportModel::LoanTypeRow{key.first, key.second, totals.entries, totals.total});
    return comparison;
}

// The deduction per employee: all lines of the run of each employee together, read sorted by
// employee so that one sum is open at a time; the memory needed is that of the employees'
// totals, one double each.
void add_employee_totals(db::Connection& connection, std::int64_t run, ReportModel& m) {
    std::vector<double> values;
    std::int64_t employees = 0;
    std::optional<std::string> employee;
    base::ExactSum sum;
    auto close = [&] {
        if (!employee) return;
        ++employees;
        if (const double value = sum.value(); std::isfinite(value)) values.push_back(value);
    };
    for_each_line_by_employee(connection, run, [&](std::string_view name, double valor) {
        if (!employee || *employee != name) {
            close();
            employee = std::string(name);
            sum = base::ExactSum();
        }
        sum.add(valor);
    });
    close();
    std::sort(values.begin(), values.end());
    m.histogram = histogram_of(values);
    m.employees = employees;
}

// The loans with lines in the run, in loan-number order.
std::vector<std::string> loans_with_lines(db::Connection& connection, std::int64_t run) {
    std::vector<std::string> loans;
    for_each_line(connection, run, [&](const PostedLine& line) {
        if (loans.empty() || loans.back() != line.loan) loans.push_back(line.loan);
    });
    return loans;
}

// The loans without lines by reason, as the run's stored summary holds them, and every prompt
// the run showed.
void add_no_lines_and_prompts(db::Connection& connection, std::int64_t run, ReportModel& m) {
    RunSummary summary = stored_summary(connection, run);
    for (auto& [reason, group] : summary.no_line) {
        const auto loans = static_cast<std::int64_t>(group.loans.size());
        m.no_line.push_back(ReportModel::NoLineGroup{no_line_reason_text(reason), loans, std::move(group.loans)});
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
    std::optional<LoanExplainer> explainer;
    if (!kept_run) explainer.emplace(connection, module, run.period, run.codes);
    for (const auto& [loan, why] : detailed) {
        ReportModel::LoanDetail detail;
        detail.loan = loan;
        detail.why = why;
        // What the run posted for the loan, found by its key in the run's record.
        detail.posted = loan_lines(connection, run.id, loan);
        try {
            if (kept_run) {
                std::optional<KeptLoan> kept_loan = read_kept_loan(connection, run.id, loan);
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

ReportModel build_report_model(db::Connection& connection, const call::Module& module, const PeriodReportOptions& options) {
    db::check_schema(connection);
    const RunRecord run = report_run(connection, options);

    ReportModel m;
    add_heading(connection, module, options, run, m);
    const Comparison comparison = add_comparison(connection, options, run, m);
    add_employee_totals(connection, run.id, m);
    const bool list_every_loan = run.loans <= options.list_every_loan_up_to;
    const std::vector<std::string> every_loan = list_every_loan ? loans_with_lines(connection, run.id) : std::vector<std::string>{};
    m.decimals = currency_decimals(connection);
    add_no_lines_and_prompts(connection, run.id, m);

    // The loans to detail, the most wanted first.
    DetailList wanted;
    for (const std::string& loan : options.loans) wanted.add(loan, "asked for");
    for (const ReportModel::Change& change : m.largest_changes) wanted.add(change.loan, "largest change");
    for (const ReportModel::Prompt& prompt : m.prompts) wanted.add(prompt.loan, "stop prompt");
    for (const ReportModel::NoLineGroup& group : m.no_line)
        for (const std::string& loan : group.listed) wanted.add(loan, "without lines");
    for (const std::string& loan : every_loan) wanted.add(loan, "in the run");
    add_details(connection, module, run, wanted.first(options.max_details), m);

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
