// `trelm call` as a command: where the case comes from, which module it loads, and how it
// fails when it cannot do its work or the case file is malformed.
#include <string>

#include <gtest/gtest.h>

#include "testing/malformed_cases.h"
#include "testing/tool_runner.h"

namespace trelm::testing {
namespace {

const std::string typical_case = std::string(TRELM_CASES_DIR) + "/typical.case.json";

TEST(CallCommand, ReadsTheCaseFromStandardInputForDash) {
    const RunResult from_file = run_trelm({"call", typical_case});
    const RunResult from_stdin = run_trelm({"call", "-"}, typical_case);
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_EQ(from_stdin.status, 0) << from_stdin.err;
    EXPECT_EQ(from_stdin.out, from_file.out);
    EXPECT_NE(from_file.out.find("\"TAB_N\""), std::string::npos) << from_file.out;
}

TEST(CallCommand, LoadsTheModuleNamedByModuleOption) {
    const RunResult r = run_trelm({"call", typical_case, "--module", (bin_dir() / "libtrelm.so").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, run_trelm({"call", typical_case}).out);
}

TEST(CallCommand, ModuleThatCannotBeLoadedExitsOneWithTheLoadersText) {
    struct Row {
        std::string module;
        std::string says;
    };
    const Row rows[] = {
        {"/nonexistent/libtrelm.so", "No such file"},
        // A library that loads but is no TRELM module.
        {(bin_dir() / "libbrantel.so").string(), "has no procedure TRELM"},
    };
    for (const Row& row : rows) {
        const RunResult r = run_trelm({"call", typical_case, "--module", row.module});
        EXPECT_EQ(r.status, 1) << row.module << "\nstderr: " << r.err;
        EXPECT_EQ(r.out, "") << row.module;
        EXPECT_NE(r.err.find(row.module), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << r.err;
    }
}

TEST(CallCommand, UnreadableCaseOrBadUsageExitsTwo) {
    const RunResult missing = run_trelm({"call", "/nonexistent/x.case.json"});
    EXPECT_EQ(missing.status, 2) << missing.err;
    EXPECT_NE(missing.err.find("/nonexistent/x.case.json"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");

    const RunResult directory = run_trelm({"call", TRELM_CASES_DIR});
    EXPECT_EQ(directory.status, 2) << directory.err;

    const RunResult no_file = run_trelm({"call"});
    EXPECT_EQ(no_file.status, 2) << no_file.err;
    EXPECT_NE(no_file.err.find("FILE"), std::string::npos) << no_file.err;

    const RunResult no_command = run_trelm({});
    EXPECT_EQ(no_command.status, 2) << no_command.err;
}

// Each malformed case: exit 2 naming the key and the file, nothing printed, no module loaded.
class MalformedCase : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedCase, ToolExitsTwoNamingTheKeyWithoutCalling) {
    const Malformed& m = GetParam();
    TempFile file(m.json);
    // A module path that cannot load: had the tool got as far as loading it, it would exit 1.
    const auto r = run_trelm({"call", file.path().string(), "--module", "/nonexistent/libtrelm.so"});
    EXPECT_EQ(r.status, 2) << "case: " << m.json << "\nstderr: " << r.err;
    EXPECT_EQ(r.out, "") << "case: " << m.json;
    const std::string named = *m.key ? std::string(m.key) + ": " : std::string(m.says);
    EXPECT_NE(r.err.find(named), std::string::npos) << "case: " << m.json << "\nstderr: " << r.err;
    EXPECT_NE(r.err.find(file.path().string()), std::string::npos) << "the message names the file: " << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedCase, ::testing::ValuesIn(malformed_cases));

} // namespace
} // namespace trelm::testing
