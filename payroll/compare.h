// The comparison of two sets of posted lines: what payroll staff read before they approve a
// period (`trelm compare`, the "in force / this run" block of every run's summary, the run
// report). Each side is the lines of one run: a run named by its id, the lines in force for a
// period (its latest run that is not void), or nothing (a period never run).
//
// The model has two parts. Per concept code: the entries and total value of each side and the
// difference. Per loan: the loans whose lines changed, appeared or disappeared, with each
// side's value per concept, largest change first. Every total and difference is the exact sum of
// the line values (base/exact_sum.h), whatever their order, so the totals of a run's side are
// exactly those of its summary and of every other output.
//
// Threads: works on the connection given, on the calling thread; the results are plain values.
#ifndef TRELM_PAYROLL_COMPARE_H
#define TRELM_PAYROLL_COMPARE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "db/connection.h"
#include "record/input_changes.h"
#include "record/period.h"
#include "record/run_store.h"

namespace trelm::payroll {

// One side of a comparison.
struct CompareSide {
    std::string label;    // for people: "run 7", "2024-06 in force (run 7)", "2024-06 in force (no run)"
    std::int64_t run = 0; // the run whose lines the side holds; 0: no lines at all
};

// The side of run id; throws a bad-input error when there is no such run.
CompareSide run_side(db::Connection& connection, std::int64_t run);

// The side of the lines in force for period: its latest run that is not void, or no lines
// when it has none.
CompareSide in_force_side(db::Connection& connection, const Period& period);

// The side that text names as the command line gives it: digits are a run id (run_side), YYYY-MM
// a period's lines in force (in_force_side). Throws a bad-input error for any other text or a run that
// does not exist.
CompareSide side_named(db::Connection& connection, const std::string& text);

// One concept code on both sides.
struct ConceptComparison {
    std::string code; // Concepto
    ConceptTotals before;
    ConceptTotals after;
    base::ExactSum difference() const { return after.total - before.total; }
};

enum class LoanChange {
    changed,     // lines on both sides, not the same lines
    appeared,    // lines on the after side only
    disappeared, // lines on the before side only
};

// "changed", "appeared", "disappeared".
const char* loan_change_text(LoanChange change);

// One loan whose lines differ between the sides.
struct LoanComparison {
    std::string loan;     // N_PRESTAMO
    std::string employee; // EMPLEADO of the after side's lines (the before side's when it disappeared)
    LoanChange change = LoanChange::changed;
    std::map<std::string, base::ExactAmount> before; // per concept code: the exact sum of the loan's lines on each side
    std::map<std::string, base::ExactAmount> after;
    base::ExactAmount before_total;
    base::ExactAmount after_total;
    // The sum over concept codes of |after - before|: how large the change is (a change
    // between concepts that leaves the total as it was still counts). Loans are listed by it.
    double size = 0.0;
    base::ExactSum difference() const { return after_total.sum() - before_total.sum(); }
    // The kinds of input that moved for the loan between the two runs (name_what_moved), when
    // both kept their inputs.
    std::vector<Moved> moved;
};

struct CompareOptions {
    // Loans whose change size is below threshold are counted, not listed.
    double threshold = 0.0;
    // At most this many loans are listed (the largest); 0 lists none and only counts them.
    std::size_t max_loans = std::numeric_limits<std::size_t>::max();
    // Called with the lines of every loan of the after side as the comparison reads them (one
    // loan's lines at a time, in loan and line order), so that a caller wanting more of those
    // lines need not read them again; or none.
    std::function<void(std::span<const PostedLine>)> each_after_loan;
};

struct Comparison {
    CompareSide before;
    CompareSide after;
    std::vector<ConceptComparison> concepts; // every concept code of either side, in code order
    std::vector<LoanComparison> loans;       // the listed loans: largest size first, then by loan number
    // Loans whose lines differ, whatever the threshold and the cap.
    std::int64_t loans_changed = 0;
    std::int64_t loans_appeared = 0;
    std::int64_t loans_disappeared = 0;
    std::int64_t loans_not_listed = 0; // of those, below the threshold or beyond max_loans

    // Why what moved cannot be named for the loans ("run 3 was made before trelm kept its
    // inputs"), when name_what_moved could not; "" when it named them or was not asked.
    std::string moved_unknown;
    bool moved_named = false; // name_what_moved named what moved for the listed loans

    // Entries and total of all concepts of a side.
    ConceptTotals before_total() const;
    ConceptTotals after_total() const;
    std::int64_t loans_differing() const { return loans_changed + loans_appeared + loans_disappeared; }
};

// Compares the lines of the two sides, streaming them from the database once, loan by loan in
// loan order (one loan's lines of each side held at a time). Per concept, a side's totals are
// those its run's record holds (recorded_concept_totals), added up from its lines only when the
// record cannot tell them exact. Throws base::Error (a bad-input error for a stored line of the
// wrong type, or a run's lines out of loan order).
Comparison compare_sides(db::Connection& connection, const CompareSide& before, const CompareSide& after,
                         const CompareOptions& options = {});

// The per-concept part alone, from totals already at hand (a run's stored totals, a run's
// summary): the loan part stays empty. What a run's summary shows of the lines in force.
Comparison compare_totals(const CompareSide& before, const std::map<std::string, ConceptTotals>& before_totals, const CompareSide& after,
                          const std::map<std::string, ConceptTotals>& after_totals);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_COMPARE_H
