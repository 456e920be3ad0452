// Text handling of the calculation: reading the host's fixed-capacity text fields and
// comparing codes (field_text.h), and assigning to fields and buffers.
//
// Pure functions: callable from any thread.
#ifndef TRELM_CALC_TEXT_H
#define TRELM_CALC_TEXT_H

#include <cstddef>
#include <string_view>

#include "calc/field_text.h"

namespace trelm::calc {

// Assigns text to a field of the given capacity: cut to at most capacity - 1 bytes without
// splitting a UTF-8 character (TEXT_cut_length), terminated, the rest of the field zero-filled.
void assign_field(char* field, std::size_t capacity, std::string_view text);
template <std::size_t N> void assign_field(char (&field)[N], std::string_view text) { assign_field(field, N, text); }

// Copies text into a large buffer of the given capacity, cut as assign_field cuts and
// terminated; the bytes after the terminator are left as they are, so a short text costs
// nothing for the size of the buffer.
void copy_terminated(char* buffer, std::size_t capacity, std::string_view text);
template <std::size_t N> void copy_terminated(char (&buffer)[N], std::string_view text) { copy_terminated(buffer, N, text); }

} // namespace trelm::calc

#endif // TRELM_CALC_TEXT_H
