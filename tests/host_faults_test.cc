// The module under host faults: when one host operation fails (the MNDC statement, a read in
// the middle of the rows, the loan-row rewrite, the trace append, the queue append, the
// balance requests), libtrelm.so goes on exactly as designed: nothing crashes, nothing is
// retried or skipped beyond what the design says, and everything else the call does is what
// a call without the fault does.
//
// Each row of the table names the fault, the case whose unfaulted call the faulted call must
// equal (the same loan; with no index rows, where a failed lookup must leave the default rate;
// with zero balances, where a failed request must answer 0), how the fault changes that
// expectation, and how many failures of which host operation it must leave.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "call/call_once.h"
#include "call/case_file.h"
#include "call/effects.h"
#include "call/host_setup.h"
#include "call/module_loader.h"
#include "testing/sample_case.h"
#include "testing/faulty_host.h"
#include "testing/run_test_support.h"

namespace trelm::testing {
namespace {

// An index-linked loan of October 2021 with every line: the i rate from origin UVR, the iM
// rate from origin DTF; each origin has a row of September, which the scan skips, then the
// row of October, which it takes. Trace on.
call::Case index_linked_loan() {
    call::Case c = testing::sample_case("L-1", DATE_make(2021, 1, 15));
    c.msp.VLR_K = 55;
    c.cmp.TpTasa = "Moneda";
    c.cmp.Origen_i = "UVR";
    c.cmp.Origen_iM = "DTF";
    c.cmp.Tasa_i = 0.77;
    c.cmp.Tasa_iM = 12;
    c.mndc = std::vector<call::CaseMndcRow>{
        {"UVR", DATE_make(2021, 9, 30), 1.1, 1.05},
        {"UVR", DATE_make(2021, 10, 1), 1.2, 1.15},
        {"DTF", DATE_make(2021, 9, 30), 20.5, 20.4},
        {"DTF", DATE_make(2021, 10, 1), 24, 23.9},
    };
    c.settings["MSP:DEBUGTRELM"] = "1";
    c.balances = {1200000, 1000000, 500000};
    return c;
}

// The same loan where no index row exists: both lookups keep their default rates.
call::Case without_index_rows() {
    call::Case c = index_linked_loan();
    c.mndc = std::vector<call::CaseMndcRow>{};
    return c;
}

// The same loan where every balance is 0.
call::Case with_zero_balances() {
    call::Case c = index_linked_loan();
    c.balances = {0, 0, 0};
    return c;
}

// One call of libtrelm.so on the case, meeting faults; answers what the call did.
call::Effects call(const call::Case& c, const HostFaults& faults = {}) {
    static const call::Module module(module_path());
    call::Hooks hooks;
    hooks.on_prompt = [](std::string_view) {}; // kept in the journal only
    FaultyHost host(NamedFault{faults, ""});
    call::Effects effects = call::call_once(module, c, hooks, &host);
    call::reset_host_state();
    return effects;
}

// Failures per host operation: the text before the first ": " of each.
std::map<std::string, int> failures_by_operation(const std::vector<refhost::HostFailure>& failures) {
    std::map<std::string, int> n;
    for (const refhost::HostFailure& f : failures) ++n[f.text.substr(0, f.text.find(": "))];
    return n;
}

// The failures' texts, for a message.
std::vector<std::string> texts(const std::vector<refhost::HostFailure>& failures) {
    std::vector<std::string> out;
    for (const refhost::HostFailure& f : failures) out.push_back(f.text);
    return out;
}

enum class Baseline { same_loan, no_index_rows, zero_balances };

struct FaultCase {
    const char* name;
    HostFaults inject;
    Baseline equals;                                // the unfaulted call that this call must equal...
    std::function<void(call::Effects&)> except;     // ...once this is changed in it
    std::map<std::string, int> failures;            // failures each host operation must leave
};

// What the reference host's stop prompt shows for an injected statement failure: its runtime
// text, " MNDC ", its back end's text.
const std::string kStatementPrompt = "SQL statement failed MNDC injected fault: the back end failed the statement";

std::vector<FaultCase> fault_cases() {
    const call::Effects normal = call(index_linked_loan());
    const std::size_t trace_lines = normal.rru.size();
    const std::size_t entries = normal.tab_n.size();
    return {
        // The stop prompt for each statement, then the scan finds nothing: the defaults stand.
        {"statement", {.set_sql = true}, Baseline::no_index_rows,
         [](call::Effects& e) { e.prompts = {kStatementPrompt, kStatementPrompt}; },
         {{"VSD_SetSQL on MNDC", 2}, {"VSD_Next on ACCESS:MNDC", 2}}},
        // A read that fails ends the scan with nothing taken, silently.
        {"first_read", {.read_at = 0}, Baseline::no_index_rows, [](call::Effects&) {},
         {{"VSD_Next on ACCESS:MNDC", 2}}},
        {"read_of_the_month_row", {.read_at = 1}, Baseline::no_index_rows, [](call::Effects&) {},
         {{"VSD_Next on ACCESS:MNDC", 2}}},
        // The scan has ended at the month's row before the third read.
        {"read_after_the_match", {.read_at = 2}, Baseline::same_loan, [](call::Effects&) {}, {}},
        // Not retried, and nothing else changes: the record holds the k value all the same.
        {"rewrite", {.rewrite = true}, Baseline::same_loan,
         [](call::Effects& e) { e.rewritten = false; }, {{"VSD_Rewrite on MSP", 1}}},
        {"trace_append", {.trace_append = true}, Baseline::same_loan,
         [](call::Effects& e) { e.rru.clear(); }, {{"VSD_Append on RRU", static_cast<int>(trace_lines)}}},
        // Every line is still computed and offered once; MSP.VLR_K still gets the k value.
        {"queue_append", {.queue_append = true}, Baseline::same_loan,
         [](call::Effects& e) { e.tab_n.clear(); }, {{"VSD_TAB_N_Add", static_cast<int>(entries)}}},
        // A failed request answers 0, used as it comes: as if every balance were 0.
        {"balance", {.balance = true}, Baseline::zero_balances,
         [](call::Effects&) {}, {{"O_SLDMSP", 3}}},
    };
}

TEST(HostFaults, TheModuleGoesOnAsDesigned) {
    const call::Effects normal = call(index_linked_loan());
    // The baseline exercises every operation that a fault below breaks.
    ASSERT_EQ(normal.tab_n.size(), 4u) << call::format_effects(normal);
    ASSERT_EQ(normal.sql.size(), 2u);
    ASSERT_GE(normal.rru.size(), 3u);
    ASSERT_TRUE(normal.rewritten);
    ASSERT_TRUE(normal.host_failures.empty());

    for (const FaultCase& fc : fault_cases()) {
        SCOPED_TRACE(fc.name);
        const call::Case baseline_case = fc.equals == Baseline::same_loan       ? index_linked_loan()
                                         : fc.equals == Baseline::no_index_rows ? without_index_rows()
                                                                                : with_zero_balances();
        call::Effects want = call(baseline_case);
        ASSERT_TRUE(want.host_failures.empty());
        fc.except(want);
        const call::Effects got = call(index_linked_loan(), fc.inject);

        EXPECT_EQ(call::format_effects(got), call::format_effects(want));
        EXPECT_EQ(failures_by_operation(got.host_failures), fc.failures)
            << "failures:\n  " << ::testing::PrintToString(texts(got.host_failures));
    }
}

} // namespace
} // namespace trelm::testing
