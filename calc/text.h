// Text handling of the calculation: reading the host's fixed-capacity text fields, assigning
// to them, and comparing codes with letters and words.
//
// Host text fields are NUL-terminated within their capacity; a field that holds no terminator
// is read up to its capacity, so no read ever leaves the field. Upper-casing is ASCII-only and
// never consults the locale.
//
// Pure functions: callable from any thread.
#ifndef TRELM_CALC_TEXT_H
#define TRELM_CALC_TEXT_H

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

// Assigns text to a field of the given capacity: cut to at most capacity - 1 bytes without
// splitting a UTF-8 character (TEXT_cut_length), terminated, the rest of the field zero-filled.
void assign_field(char* field, std::size_t capacity, std::string_view text);
template <std::size_t N> void assign_field(char (&field)[N], std::string_view text) { assign_field(field, N, text); }

// Copies text into a large buffer of the given capacity, cut as assign_field cuts and
// terminated; the bytes after the terminator are left as they are, so a short text costs
// nothing for the size of the buffer.
void copy_terminated(char* buffer, std::size_t capacity, std::string_view text);
template <std::size_t N> void copy_terminated(char (&buffer)[N], std::string_view text) {
    copy_terminated(buffer, N, text);
}

// The text without its trailing spaces.
std::string_view trim_trailing(std::string_view text);

// Whether a code matches a letter or word: trailing spaces removed, both upper-cased, then
// equal. Leading spaces count, and a blank code matches nothing.
bool code_is(std::string_view code, std::string_view word);

// Whether a one-character code matches a letter by the same rule (a space matches nothing).
inline bool code_is(char code, std::string_view word) { return code_is(std::string_view(&code, 1), word); }

} // namespace trelm::calc

#endif // TRELM_CALC_TEXT_H
