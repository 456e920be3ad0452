// Reading the host's fixed-capacity text fields and comparing codes with letters and words:
// the module's own rules, header-only and standard-library only, so that the layers above (the
// call, the payroll run) read fields and codes by the same rules without anything more being
// exported from libtrelm.so.
//
// Host text fields are NUL-terminated within their capacity; a field that holds no terminator
// is read up to its capacity, so no read ever leaves the field. Upper-casing is ASCII-only and
// never consults the locale.
//
// Pure functions: callable from any thread.
#ifndef TRELM_CALC_FIELD_TEXT_H
#define TRELM_CALC_FIELD_TEXT_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace trelm::calc {

// The text of a field: its bytes up to the terminator, or all of them when there is none.
inline std::string_view field_text(const char* field, std::size_t capacity) {
    const void* end = std::memchr(field, '\0', capacity);
    return {field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : capacity};
}
template <std::size_t N> std::string_view field_text(const char (&field)[N]) { return field_text(field, N); }

// The text without its trailing spaces.
inline std::string_view trim_trailing(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// Whether a code matches a letter or word: trailing spaces removed, both upper-cased, then
// equal. Leading spaces count, and a blank code matches nothing.
inline bool code_is(std::string_view code, std::string_view word) {
    const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    code = trim_trailing(code);
    if (code.empty() || code.size() != word.size()) return false;
    return std::equal(code.begin(), code.end(), word.begin(), [&](char a, char b) { return upper(a) == upper(b); });
}

// Whether a one-character code matches a letter by the same rule (a space matches nothing).
inline bool code_is(char code, std::string_view word) { return code_is(std::string_view(&code, 1), word); }

} // namespace trelm::calc

#endif // TRELM_CALC_FIELD_TEXT_H
