// Texts from data or arguments as they may reach a terminal: a loan number, a file name, a
// server's message. Control characters (the C0 range, DEL, the C1 range U+0080-U+009F) would
// be obeyed by the terminal (an ESC sequence recolours it, moves the cursor, retitles the
// window; a line break forges a line of output), the bidirectional controls reorder what
// follows them (a loan number "P-1\u202E5.0" shows as "P-10.5") and the line and paragraph
// separators break a line, and bytes that are not UTF-8 show as anything; so every
// human-readable output shows them escaped, through shown_text. JSON output has its own
// escaping and is not passed through here.
//
// Pure functions: callable from any thread.
#ifndef TRELM_BASE_SHOWN_TEXT_H
#define TRELM_BASE_SHOWN_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace trelm::base {

// Where text stops being UTF-8: the offset of the first byte that does not belong to a
// well-formed character (no overlong forms, no surrogates, nothing past U+10FFFF), or npos
// when all of it is UTF-8.
std::size_t first_bad_utf8(std::string_view text);

// The length in bytes of the character at the start of text when it is one that reorders or
// breaks the text around it (the bidirectional controls U+061C, U+200E, U+200F, U+202A-U+202E,
// U+2066-U+2069, and the separators U+2028, U+2029), or 0; its code point in code_point.
std::size_t reordering_character(std::string_view text, char32_t& code_point);

// text with every control character and every byte that is not UTF-8 escaped: NUL as \0, tab,
// line feed and carriage return as \t, \n, \r, the other C0 controls, DEL and stray bytes as
// \xNN, the C1 controls as \u0080 ... \u009F, the characters that reorder or break a line
// (reordering_character) as \u202E and the like; everything else as it is.
std::string shown_text(std::string_view text);

// shown_text for each line of text, the line breaks kept: for a message of several lines.
std::string shown_lines(std::string_view text);

} // namespace trelm::base

#endif // TRELM_BASE_SHOWN_TEXT_H
