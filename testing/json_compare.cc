// Path-naming JSON comparison (see json_compare.h).
#include "testing/json_compare.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace trelm::testing {
namespace {

using nlohmann::json;

std::string member(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

std::string shown(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

void compare(const json& expected, const json& actual, const std::string& path, std::vector<std::string>& out) {
    const std::string where = path.empty() ? "(top)" : path;
    if (expected.is_number() && actual.is_number()) {
        if (std::bit_cast<std::uint64_t>(expected.get<double>()) != std::bit_cast<std::uint64_t>(actual.get<double>()))
            out.push_back(where + ": expected " + shown(expected) + ", got " + shown(actual));
        return;
    }
    if (expected.type() != actual.type()) {
        out.push_back(where + ": expected " + shown(expected) + ", got " + shown(actual));
        return;
    }
    if (expected.is_object()) {
        for (const auto& [key, value] : expected.items()) {
            if (!actual.contains(key))
                out.push_back(member(path, key) + ": missing");
            else
                compare(value, actual[key], member(path, key), out);
        }
        for (const auto& [key, value] : actual.items())
            if (!expected.contains(key)) out.push_back(member(path, key) + ": not expected, got " + shown(value));
        return;
    }
    if (expected.is_array()) {
        const std::size_t common = std::min(expected.size(), actual.size());
        for (std::size_t i = 0; i < common; ++i) compare(expected[i], actual[i], path + "[" + std::to_string(i) + "]", out);
        for (std::size_t i = common; i < expected.size(); ++i)
            out.push_back(path + "[" + std::to_string(i) + "]: missing, expected " + shown(expected[i]));
        for (std::size_t i = common; i < actual.size(); ++i)
            out.push_back(path + "[" + std::to_string(i) + "]: not expected, got " + shown(actual[i]));
        return;
    }
    if (expected != actual) out.push_back(where + ": expected " + shown(expected) + ", got " + shown(actual));
}

} // namespace

std::vector<std::string> json_differences(const json& expected, const json& actual) {
    std::vector<std::string> out;
    compare(expected, actual, "", out);
    return out;
}

} // namespace trelm::testing
