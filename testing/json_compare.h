// Comparing two JSON values the way the case tests need: every difference named by its path,
// numbers compared as doubles bit for bit (so 100000 and 100000.0 agree, 0 and -0 do not).
//
// Pure functions; any thread.
#ifndef TRELM_TESTING_JSON_COMPARE_H
#define TRELM_TESTING_JSON_COMPARE_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trelm::testing {

// Each place where actual differs from expected, as "PATH: expected X, got Y"; empty when equal.
std::vector<std::string> json_differences(const nlohmann::json& expected, const nlohmann::json& actual);

} // namespace trelm::testing

#endif // TRELM_TESTING_JSON_COMPARE_H
