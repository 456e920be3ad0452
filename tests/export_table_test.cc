// The module's dynamic export table holds TRELM alone: a payroll host binds to that one name,
// and nothing else of the module may be reachable (or clash with the host's own symbols).
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/tool_runner.h"

namespace trelm::testing {
namespace {

TEST(ExportTable, HoldsTrelmAlone) {
    const auto lib = bin_dir() / "libtrelm.so";
    const RunResult r = run_program(TRELM_NM, {"-D", "--defined-only", lib.string()});
    ASSERT_EQ(r.status, 0) << "nm failed on " << lib << ": " << r.err;

    // nm -D prints "ADDRESS TYPE NAME" for each defined dynamic symbol.
    std::set<std::string> names;
    std::string type_of_trelm;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        names.insert(name);
        if (name == "TRELM") type_of_trelm = type;
    }
    EXPECT_EQ(names, std::set<std::string>{"TRELM"}) << "nm -D --defined-only " << lib << ":\n" << r.out;
    EXPECT_EQ(type_of_trelm, "T") << "TRELM must be a function in the text section";
}

} // namespace
} // namespace trelm::testing
