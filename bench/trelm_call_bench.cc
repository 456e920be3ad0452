// TRELM's own cost per call against the reference host with an in-memory store (the host that
// `trelm call` sets up: records and globals in memory, MNDC in an in-memory SQLite database),
// tracing off:
//   - a fixed-rate loan (the typical call: k, i and S lines, no index statement);
//   - an index-linked loan with 20 years of monthly index rows on each of its two origins
//     (two statements, each reading the 240 rows up to the period month).
// Between calls only the host's logs are emptied (queue, journal, balance requests), so that
// every call starts from the same state.
#include <benchmark/benchmark.h>

#include "host/types.h"
#include "refhost/brantel_session.h"
#include "refhost/session.h"
#include "call/call_once.h"
#include "call/case_file.h"
#include "call/host_setup.h"
#include "testing/sample_case.h"
#include "call/module_loader.h"

namespace {

using namespace trelm;

call::Case fixed_rate_case() {
    call::Case c = testing::sample_case("L-7", DATE_make(2021, 3, 15));
    c.msp.MONTO_T = 2400000;
    c.msp.AJUSTE = "0";
    c.cmp.Tasa_i = 1.5;
    c.cmp.TpTasa = "Fija";
    c.settings["MSP:DEBUGTRELM"] = "0";
    c.balances = {1200000, 1200000, 0};
    return c;
}

call::Case index_linked_case() {
    call::Case c = fixed_rate_case();
    c.cmp.TpTasa = "Moneda";
    c.cmp.Origen_i = "UVR";
    c.cmp.Origen_iM = "DTF";
    c.cmp.SumaPtos_i = "S";
    c.cmp.Ptos_i = 2.4;
    c.cmp.Tasa_iM = 9;
    c.balances.im_base = 800000;
    std::vector<call::CaseMndcRow> rows;
    for (int k = 0; k < 240; ++k) { // November 2001 to October 2021
        int month = 11 + k;
        unsigned year = static_cast<unsigned>(2001 + (month - 1) / 12);
        unsigned m = static_cast<unsigned>((month - 1) % 12 + 1);
        rows.push_back({"UVR", DATE_make(year, m, 1), 0.6 + k * 0.001, 0.58});
        rows.push_back({"DTF", DATE_make(year, m, 1), 8.0 + k * 0.01, 7.9});
    }
    c.mndc = rows;
    return c;
}

void run_calls(benchmark::State& state, const call::Case& c) {
    call::Module module(call::default_module_path());
    call::CaseIndex index(c.mndc);
    call::Hooks hooks;
    hooks.index = &index.backend();
    // One call first, as every caller makes it, to see that the host is set up as meant: lines
    // posted, nothing failed. The host stays as that call set it up; the loop below repeats
    // only the module's part of the call.
    const call::Effects first = call::call_once(module, c, hooks);
    if (first.tab_n.size() < 3 || !first.host_failures.empty() || first.sql.size() != (c.mndc->empty() ? 0u : 2u)) {
        state.SkipWithError("the call did not post its lines; the host is not set up as meant");
        call::reset_host_state();
        return;
    }
    refhost::Session& session = refhost::session();
    const MSP_Record loan = call::to_msp_record(c.msp);
    refhost::queue().clear();
    session.journal.statements.clear();
    refhost::brantel_session().requests.clear();
    session.msp = loan;
    for (auto _ : state) {
        module.call();
        benchmark::DoNotOptimize(refhost::queue().data());
        refhost::queue().clear();
        session.journal.statements.clear();
        session.journal.rewrites = 0;
        refhost::brantel_session().requests.clear();
        session.msp = loan;
    }
    state.SetItemsProcessed(state.iterations());
    call::reset_host_state(); // before the index goes
}

void BM_TrelmCall_FixedRate(benchmark::State& state) { run_calls(state, fixed_rate_case()); }
void BM_TrelmCall_IndexLinked20Years(benchmark::State& state) { run_calls(state, index_linked_case()); }

BENCHMARK(BM_TrelmCall_FixedRate);
BENCHMARK(BM_TrelmCall_IndexLinked20Years);

} // namespace

BENCHMARK_MAIN();
