// The one rule for a test that needs something this machine may not have (a PostgreSQL
// server): skipped on a developer's machine, failed under CI (CI=true), where everything a
// test needs must be there.
#ifndef TRELM_TESTING_SKIP_OR_FAIL_H
#define TRELM_TESTING_SKIP_OR_FAIL_H

#include <string>

namespace trelm::testing {

// Whether the tests run under CI (the environment variable CI is "true").
bool under_ci();

// Skips the calling test, saying why; under CI fails it instead. Call from SetUp or a test
// body and return right after: the test body then does not run.
void skip_or_fail(const std::string& why);

} // namespace trelm::testing

#endif // TRELM_TESTING_SKIP_OR_FAIL_H
