// JSON written piece by piece into a text, for documents of millions of values (the lines of
// an export): each piece is the very text that call::json_text writes on one line for the
// same value, without building a document first.
//
//   append_json_text     a string: quoted, as json_text writes it; a text with anything
//                        to escape or a byte past ASCII goes through json_text itself
//   append_json_number   a double as base::json_number gives it: finite values in json_text's
//                        own shortest form ("12.5", "100000.0", "1e+16", "-0.0"); infinity
//                        and NaN as the strings "inf", "-inf" and "nan"
//   append_json_integer  a whole number
//
// Each has a writer at a pointer beside it, for rows made in a buffer of their own and appended
// in one piece; a text is written there only when json_text_as_is says it goes in as it is.
//
// Pure functions: callable from any thread.
#ifndef TRELM_OUTPUT_JSON_PIECES_H
#define TRELM_OUTPUT_JSON_PIECES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace trelm::output {

void append_json_text(std::string& out, std::string_view text);
void append_json_number(std::string& out, double value);
void append_json_integer(std::string& out, std::int64_t value);

// Whether append_json_text writes text as it is between its quotes: printable ASCII without a
// quote or a backslash.
bool json_text_as_is(std::string_view text);
// Such a text written at out with its quotes, which takes text.size() + 2 bytes; answers the
// end of what it wrote.
char* write_json_text_as_is(char* out, std::string_view text);
// append_json_number's and append_json_integer's text written at out, which has room for
// kJsonNumberRoom bytes; answers the end of what it wrote.
inline constexpr std::size_t kJsonNumberRoom = 64;
char* write_json_number(char* out, double value);
char* write_json_integer(char* out, std::int64_t value);

} // namespace trelm::output

#endif // TRELM_OUTPUT_JSON_PIECES_H
