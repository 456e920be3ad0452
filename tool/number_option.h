// Options that take a whole number (`--run ID`, `demo --loans N`): the text is checked before
// CLI11 converts it, because its conversion clamps a number too large for the type to the
// type's limit, silently.
//
// Pure functions: callable from any thread.
#ifndef TRELM_TOOL_NUMBER_OPTION_H
#define TRELM_TOOL_NUMBER_OPTION_H

#include <charconv>
#include <cstdint>
#include <string>

#include <CLI/CLI.hpp>

namespace trelm::tool {

// A CLI11 check that passes a whole number from min to max written in decimal digits (a '-'
// before them where min is below 0), and refuses anything else, naming the range: CLI11 then
// reports "--run: ..." as a usage error (exit status 2). A range without a bound of its own
// above (max the type's limit) is named as "a whole number 1 or above".
inline CLI::Validator whole_number(std::int64_t min, std::int64_t max) {
    const std::string range = max == INT64_MAX ? "a whole number " + std::to_string(min) + " or above"
                                               : "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            std::int64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error == std::errc::invalid_argument || stop != end) return "\"" + text + "\" is not " + range;
            if (error == std::errc::result_out_of_range || value < min || value > max) return text + " is out of range: give " + range;
            return "";
        },
        range.substr(2), "whole number");
}

} // namespace trelm::tool

#endif // TRELM_TOOL_NUMBER_OPTION_H
