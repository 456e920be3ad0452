// `trelm run` under host faults, through the test build of the tool on a demo payroll database:
// trelm_faulty, the shipped commands with TRELM_FAULT read into a host wrapper
// (testing/host_faults.h), makes one host operation fail for every loan or for one loan. The
// runs without a fault are the shipped trelm's.
//
// Where going on would lose or misstate data (a rewrite or an append that did not land, a
// failed MNDC read, a balance that could not be answered, a trace line lost from the trace
// file asked for), the run fails with status 1 and a message naming the operation and the
// loan, and the database and the trace file are exactly as before the run; a run started
// afterwards succeeds. A failed MNDC statement is the module's own business: it shows the
// stop prompt and goes on with its default rate, so the run lands with the prompts kept.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/db_dump.h"
#include "testing/tool_runner.h"

namespace trelm::testing {
namespace {

namespace fs = std::filesystem;

const std::string kPeriod = "2024-06";

// Sets TRELM_FAULT for trelm_faulty started while it lives.
class FaultEnv {
  public:
    explicit FaultEnv(const std::string& fault) {
        if (!fault.empty()) setenv("TRELM_FAULT", fault.c_str(), 1);
    }
    ~FaultEnv() { unsetenv("TRELM_FAULT"); }
    FaultEnv(const FaultEnv&) = delete;
    FaultEnv& operator=(const FaultEnv&) = delete;
};

class RunFaults : public ::testing::Test {
  protected:
    // One demo database for all cases (the demo has run the period once); each case works on
    // a copy of it.
    static void SetUpTestSuite() {
        pristine_ = new fs::path(fs::path(::testing::TempDir()) / ("run_faults_" + std::to_string(getpid()) + ".db"));
        fs::remove(*pristine_);
        const RunResult demo = run_trelm({"demo", "--loans", "80", "--db", pristine_->string()});
        ASSERT_EQ(demo.status, 0) << demo.err;
    }
    static void TearDownTestSuite() {
        fs::remove(*pristine_);
        delete pristine_;
        pristine_ = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(pristine_, nullptr);
        db_ = fs::path(::testing::TempDir()) / ("run_faults_" + std::to_string(getpid()) + "_work.db");
        trace_ = fs::path(::testing::TempDir()) / ("run_faults_" + std::to_string(getpid()) + "_trace.txt");
        fresh_copy();
    }
    void TearDown() override {
        fs::remove(db_);
        fs::remove(trace_);
    }

    // The working database back to the demo's, and no trace file.
    void fresh_copy() {
        fs::copy_file(*pristine_, db_, fs::copy_options::overwrite_existing);
        fs::remove(trace_);
    }

    RunResult run(const std::string& fault, bool with_trace) {
        std::vector<std::string> args = {"run", "--db", db_.string(), "--period", kPeriod};
        if (with_trace) {
            args.push_back("--trace");
            args.push_back(trace_.string());
        }
        if (fault.empty()) return run_trelm(args);
        FaultEnv env(fault);
        return run_program(bin_dir() / "trelm_faulty", args);
    }

    // A loan that got lines in the demo's run, well inside the loan order: its call rewrites
    // the loan row, requests balances and appends entries.
    std::string loan_with_lines() {
        return query_text(db_, "SELECT DISTINCT N_PRESTAMO FROM TAB_N ORDER BY N_PRESTAMO LIMIT 1 OFFSET 30");
    }
    // A loan of the demo's index-linked type without points (UVRSIN) that got an i line in
    // the demo's run, not the first of them: its call runs statements on MNDC, and its i line's
    // factor is the rate found, or the configured rate when none is.
    std::string index_linked_loan() {
        return query_text(db_, "SELECT DISTINCT N_PRESTAMO FROM TAB_N JOIN MSP USING (N_PRESTAMO) "
                               "WHERE MSP.TIPO = 'UVRSIN' AND TAB_N.Concepto = 'I04' ORDER BY 1 LIMIT 1 OFFSET 1");
    }

    static fs::path* pristine_;
    fs::path db_;
    fs::path trace_;
};

fs::path* RunFaults::pristine_ = nullptr;

// Whether text says `loan "L": OPERATION`, for the loan given or, when loan is "", for any.
bool names_loan_and_operation(const std::string& text, const std::string& loan, const std::string& operation) {
    const std::string opening = "loan \"";
    for (std::size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1)) {
        const std::size_t start = at + opening.size();
        const std::size_t end = text.find('"', start);
        if (end == std::string::npos) return false;
        const bool that_loan = loan.empty() ? end > start : text.compare(start, end - start, loan) == 0;
        if (that_loan && text.compare(end, operation.size() + 3, "\": " + operation) == 0) return true;
    }
    return false;
}

struct FailingRun {
    std::string fault;     // TRELM_FAULT; "@loan" / "@index_loan" stand for loans of the database
    bool trace;            // the trace switch on and a trace file asked for
    std::string operation; // the host operation the message must name
};

TEST_F(RunFaults, AFaultThatWouldLoseOrMisstateDataFailsTheRunAndChangesNothing) {
    const FailingRun cases[] = {
        {"rewrite", false, "VSD_Rewrite on MSP"},
        {"queue_append", false, "VSD_TAB_N_Add"},
        {"balance", false, "O_SLDMSP"},
        {"read_at:0", false, "VSD_Next on ACCESS:MNDC"},
        {"read_at:1", false, "VSD_Next on ACCESS:MNDC"},
        {"trace_append", true, "VSD_Append on RRU"},
        // The same for one loan in the middle of the run: the loans before it were written
        // in the run's transaction, and all of it is rolled back.
        {"rewrite@loan", false, "VSD_Rewrite on MSP"},
        {"queue_append@loan", false, "VSD_TAB_N_Add"},
        {"balance@loan", false, "O_SLDMSP"},
        {"read_at:0@index_loan", false, "VSD_Next on ACCESS:MNDC"},
        {"trace_append@loan", true, "VSD_Append on RRU"},
    };
    for (const FailingRun& c : cases) {
        fresh_copy();
        std::string fault = c.fault;
        std::string loan;
        if (const auto at = fault.find('@'); at != std::string::npos) {
            loan = fault.substr(at + 1) == "loan" ? loan_with_lines() : index_linked_loan();
            ASSERT_FALSE(loan.empty());
            fault = fault.substr(0, at + 1) + loan;
        }
        SCOPED_TRACE("TRELM_FAULT=" + fault + (c.trace ? " --trace" : ""));
        if (c.trace) {
            exec_sql(db_, "UPDATE SETTINGS SET SETTING_VALUE = '1' WHERE NAME = 'MSP:DEBUGTRELM'");
            // A trace file from before: a failed run must not leave it half overwritten.
            std::FILE* f = std::fopen(trace_.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs("a trace from an earlier run\n", f);
            std::fclose(f);
        }
        const std::string before = dump_database(db_);

        const RunResult r = run(fault, c.trace);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(names_loan_and_operation(r.err, loan, c.operation)) << "stderr:\n" << r.err;
        EXPECT_NE(r.err.find("rolled back"), std::string::npos) << r.err;
        EXPECT_EQ(dump_database(db_), before);
        if (c.trace) {
            EXPECT_EQ(read_file(trace_), "a trace from an earlier run\n");
        }

        // Nothing is left half done: the same run without the fault lands.
        const RunResult again = run("", c.trace);
        EXPECT_EQ(again.status, 0) << again.err;
    }
}

TEST_F(RunFaults, AFailedStatementShowsItsPromptAndTheRunGoesOnWithTheDefaultRate) {
    const std::string loan = index_linked_loan();
    ASSERT_FALSE(loan.empty());
    const RunResult r = run("set_sql@" + loan, false);
    ASSERT_EQ(r.status, 0) << r.err;

    // The operator saw each prompt on standard error, and the run keeps them, for that loan.
    const std::string prompt = "SQL statement failed MNDC injected fault: the back end failed the statement";
    std::size_t shown = 0;
    for (std::size_t at = r.err.find(prompt); at != std::string::npos; at = r.err.find(prompt, at + 1)) ++shown;
    EXPECT_GE(shown, 1u) << r.err;
    const std::string run_id = query_text(db_, "SELECT MAX(RUN_ID) FROM RUNS");
    EXPECT_EQ(query_text(db_, "SELECT COUNT(*) FROM RUN_PROMPTS WHERE RUN_ID = " + run_id + " AND N_PRESTAMO = '" + loan +
                                  "' AND PROMPT_TEXT = '" + prompt + "'"),
              std::to_string(shown));
    EXPECT_EQ(query_text(db_, "SELECT COUNT(*) FROM RUN_PROMPTS WHERE RUN_ID = " + run_id), std::to_string(shown));

    // The loan's i line took the loan type's configured rate (where the run before found an
    // index value), and every other loan's lines are those of the run before.
    const std::string i_line_at_configured_rate =
        "SELECT COUNT(*) FROM TAB_N JOIN MSP USING (N_PRESTAMO) JOIN CMP ON MSP.TIPO = CMP.TIPO WHERE TAB_N.RUN_ID = ";
    const std::string of_loan = " AND TAB_N.N_PRESTAMO = '" + loan + "' AND TAB_N.Concepto = CMP.Cpto_i AND TAB_N.Factor ";
    EXPECT_EQ(query_text(db_, i_line_at_configured_rate + run_id + " - 1" + of_loan + "= CMP.Tasa_i"), "0");
    EXPECT_EQ(query_text(db_, i_line_at_configured_rate + run_id + of_loan + "= CMP.Tasa_i"), "1");
    EXPECT_EQ(query_text(db_, "SELECT COUNT(*) FROM (SELECT N_PRESTAMO, LINE_NO, Concepto, Valor, Origen, Factor FROM TAB_N "
                              "WHERE RUN_ID = " + run_id + " AND N_PRESTAMO <> '" + loan +
                              "' EXCEPT SELECT N_PRESTAMO, LINE_NO, Concepto, Valor, Origen, Factor FROM TAB_N "
                              "WHERE RUN_ID = " + run_id + " - 1)"),
              "0");
}

TEST_F(RunFaults, TheShippedToolInjectsNoFault) {
    const std::string before = dump_database(db_);
    FaultEnv env("rewrite");
    const RunResult r = run_trelm({"run", "--db", db_.string(), "--period", kPeriod});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("fault"), std::string::npos) << r.err;
    EXPECT_NE(dump_database(db_), before) << "the run landed";
}

TEST_F(RunFaults, ATraceAppendThatFailsWhenNoTraceIsKeptLosesNothing) {
    exec_sql(db_, "UPDATE SETTINGS SET SETTING_VALUE = '1' WHERE NAME = 'MSP:DEBUGTRELM'");
    const RunResult r = run("trace_append", false);
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
} // namespace trelm::testing
