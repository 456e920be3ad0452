#include "testing/skip_or_fail.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace trelm::testing {

bool under_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

void skip_or_fail(const std::string& why) {
    if (under_ci()) FAIL() << why;
    GTEST_SKIP() << why;
}

} // namespace trelm::testing
