// The module's file as a host installs it and an operator meets it: named by the project's
// version with the major version as its soname, finding the host libraries beside itself and
// nowhere else (a copied tree must not reach back into the build folder), and the version
// printed by `trelm --version` and named, with the module's file, in a run's JSON summary.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/run_test_support.h"
#include "testing/tool_runner.h"

namespace trelm::testing {
namespace {

const std::string kVersion = TRELM_PROJECT_VERSION;

// The value of one dynamic-section entry ("SONAME", "RUNPATH") as readelf -d shows it between
// brackets; "" when the file has no such entry.
std::string dynamic_entry(const std::filesystem::path& file, const std::string& tag) {
    const RunResult r = run_program(TRELM_READELF, {"-d", file.string()});
    EXPECT_EQ(r.status, 0) << "readelf failed on " << file << ": " << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(" + tag + ")") == std::string::npos) continue;
        const auto open = line.find('[');
        const auto close = line.rfind(']');
        if (open != std::string::npos && close != std::string::npos && close > open) return line.substr(open + 1, close - open - 1);
    }
    return "";
}

TEST(ModuleFile, IsNamedByTheVersionWithTheMajorVersionAsSoname) {
    const std::filesystem::path file = std::filesystem::canonical(bin_dir() / "libtrelm.so");
    EXPECT_EQ(file.filename().string(), "libtrelm.so." + kVersion);
    EXPECT_EQ(dynamic_entry(file, "SONAME"), "libtrelm.so." + kVersion.substr(0, kVersion.find('.')));
}

TEST(ModuleFile, ModuleAndHostLibrariesSearchOnlyTheirOwnFolder) {
    for (const char* name : {"libtrelm.so", "libvasdor.so", "libbrantel.so"}) {
        EXPECT_EQ(dynamic_entry(bin_dir() / name, "RUNPATH"), "$ORIGIN") << name;
    }
    // Installed, the reference host's libraries lie in lib/trelm, apart from the module.
    EXPECT_EQ(dynamic_entry(bin_dir() / "trelm", "RUNPATH"), "$ORIGIN/../lib/trelm:$ORIGIN");
}

TEST(ModuleFile, TrelmVersionAndARunSummaryNameIt) {
    const RunResult version = run_trelm({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "trelm " + kVersion + "\n");

    TempDb db("module_named");
    const RunResult ran = run_trelm({"demo", "--loans", "20", "--db", db.path(), "--json"});
    ASSERT_EQ(ran.status, 0) << ran.err;
    const nlohmann::json summary = nlohmann::json::parse(ran.out);
    EXPECT_EQ(summary["module"]["file"], std::filesystem::canonical(bin_dir() / "libtrelm.so").string());
    EXPECT_EQ(summary["module"]["version"], kVersion);
}

} // namespace
} // namespace trelm::testing
