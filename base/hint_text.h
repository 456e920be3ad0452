// Texts that the tool's messages and hints are built from: a value quoted for the shell, so
// that a command line printed as a hint works when pasted (a libpq key=value target holds
// spaces, a file name may hold anything), and the one rule for a noun after a count ("1 row",
// "2 rows").
//
// Pure functions: callable from any thread.
#ifndef TRELM_BASE_HINT_TEXT_H
#define TRELM_BASE_HINT_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

namespace trelm::base {

// text as one word of a POSIX shell command line: as it is when every character is one the
// shell takes literally (letters, digits and _ @ % + = : , . / -, and it is not empty), else
// in single quotes, each ' in it written '\''.
std::string shell_quoted(std::string_view text);

// one when count is 1 or -1, else many: "row" or "rows" after the count.
inline std::string_view plural(std::int64_t count, std::string_view one, std::string_view many) {
    return count == 1 || count == -1 ? one : many;
}

} // namespace trelm::base

#endif // TRELM_BASE_HINT_TEXT_H
