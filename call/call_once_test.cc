// One call as every caller makes it: the case in a fresh host, the case's own MNDC rows or the
// caller's back end behind MNDC, the wrapper's turn just before TRELM, the effects read back.
#include "call/call_once.h"

#include <gtest/gtest.h>

#include "call/host_setup.h"
#include "testing/sample_case.h"
#include "refhost/session.h"
#include "testing/tool_runner.h"

namespace trelm::call {
namespace {

// An index-linked loan whose i and iM rates are found in MNDC (origins UVR and DTF).
Case index_linked() {
    Case c = testing::sample_case("L-1", DATE_make(2021, 1, 15));
    c.cmp.TpTasa = "Moneda";
    c.cmp.Origen_i = "UVR";
    c.cmp.Origen_iM = "DTF";
    c.cmp.Tasa_i = 0.77;
    c.cmp.Tasa_iM = 12;
    c.balances = {1200000, 1000000, 500000};
    c.mndc = std::vector<CaseMndcRow>{{"UVR", DATE_make(2021, 10, 1), 1.2, 1.15}, {"DTF", DATE_make(2021, 10, 1), 24, 23.9}};
    return c;
}

// Sees the host as it is when the wrapper's turn comes.
class Spy final : public HostWrapper {
  public:
    void wrap(const Case& c) override {
        ++calls;
        loan = c.msp.N_PRESTAMO;
        index = refhost::session().index;
        msp_loan = refhost::session().msp.N_PRESTAMO;
        prompt_hook = static_cast<bool>(refhost::session().on_prompt);
        queue_empty = refhost::queue().empty();
    }
    int calls = 0;
    std::string loan, msp_loan;
    const refhost::IndexBackend* index = nullptr;
    bool prompt_hook = false;
    bool queue_empty = false;
};

class CallOnce : public ::testing::Test {
  protected:
    void TearDown() override { reset_host_state(); }
    const Module module_{testing::module_path()};
};

TEST_F(CallOnce, TheCasesOwnRowsServeTheCallAndGoWithIt) {
    refhost::queue().push_back(TAB_N_Entry{}); // left from before: the host starts fresh
    const Effects e = call_once(module_, index_linked());
    ASSERT_EQ(e.tab_n.size(), 4u) << format_effects(e);
    EXPECT_EQ(e.tab_n[1].Factor, 1.2) << "the i rate of the case's UVR row";
    EXPECT_EQ(e.sql.size(), 2u);
    EXPECT_TRUE(e.prompts.empty());
    EXPECT_TRUE(e.host_failures.empty());
    EXPECT_EQ(refhost::session().index, nullptr) << "the case's database is unplugged once the call is done";
    EXPECT_EQ(refhost::session().access_mndc.cursor, nullptr);
}

TEST_F(CallOnce, TheCallersHooksAndTheWrapperSeeTheCaseInPlace) {
    CaseIndex other(std::vector<CaseMndcRow>{{"UVR", DATE_make(2021, 10, 1), 3.5, 3.4}});
    Hooks hooks;
    hooks.index = &other.backend();
    std::vector<std::string> shown;
    hooks.on_prompt = [&](std::string_view text) { shown.emplace_back(text); };
    Spy spy;
    const Effects e = call_once(module_, index_linked(), hooks, &spy);

    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(spy.loan, "L-1");
    EXPECT_EQ(spy.msp_loan, "L-1") << "the case is in place before the wrapper's turn";
    EXPECT_EQ(spy.index, &other.backend()) << "and the caller's back end is plugged in";
    EXPECT_TRUE(spy.prompt_hook);
    EXPECT_TRUE(spy.queue_empty);
    ASSERT_EQ(e.tab_n.size(), 4u) << format_effects(e);
    EXPECT_EQ(e.tab_n[1].Factor, 3.5) << "the caller's back end, not the case's rows, answered";
    EXPECT_EQ(refhost::session().index, &other.backend()) << "the caller's hooks stay until the next reset";
    EXPECT_TRUE(shown.empty());
}

} // namespace
} // namespace trelm::call
