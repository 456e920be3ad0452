// The end-to-end cases: every tests/cases/NAME.case.json is replayed through the built
// `trelm call`, and what it prints must equal NAME.effects.json beside it, number for number.
// The expected effects were worked out by hand from the calculation rules (see
// tests/cases/README.md), never produced by the tool.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/json_compare.h"
#include "testing/tool_runner.h"

namespace trelm::testing {
namespace {

namespace fs = std::filesystem;

const fs::path cases_dir = TRELM_CASES_DIR;
constexpr std::string_view case_suffix = ".case.json";
constexpr std::string_view effects_suffix = ".effects.json";

bool ends_with(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The names of the files in the cases directory that end with suffix, without it, sorted.
std::vector<std::string> names_with(std::string_view suffix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cases_dir)) {
        const std::string file = entry.path().filename().string();
        if (ends_with(file, suffix)) names.push_back(file.substr(0, file.size() - suffix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class CallCase : public ::testing::TestWithParam<std::string> {};

TEST_P(CallCase, PrintsTheExpectedEffects) {
    const fs::path case_file = cases_dir / (GetParam() + std::string(case_suffix));
    const fs::path effects_file = cases_dir / (GetParam() + std::string(effects_suffix));
    const RunResult r = run_trelm({"call", case_file.string()});
    ASSERT_EQ(r.status, 0) << case_file << "\nstderr: " << r.err;

    const nlohmann::json actual = nlohmann::json::parse(r.out);
    const nlohmann::json expected = nlohmann::json::parse(read_file(effects_file));
    std::string report;
    for (const std::string& d : json_differences(expected, actual)) report += "\n  " + d;
    EXPECT_TRUE(report.empty()) << case_file << " differs from " << effects_file.filename() << ":" << report
                                << "\nprinted:\n" << r.out << "stderr: " << r.err;
}

std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, CallCase, ::testing::ValuesIn(names_with(case_suffix)), test_name);

// A case without its expected effects (or the other way round) would silently test nothing.
TEST(CallCases, EveryCaseHasItsEffectsAndEveryEffectsItsCase) {
    EXPECT_EQ(names_with(case_suffix), names_with(effects_suffix));
    EXPECT_FALSE(names_with(case_suffix).empty()) << "no cases found in " << cases_dir;
}

} // namespace
} // namespace trelm::testing
