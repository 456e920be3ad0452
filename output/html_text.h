// Text from the payroll database (loan numbers, concept codes, prompts, trace lines) made safe
// to place in an HTML page: markup characters become character references, so a loan number
// holding "<script>" shows as those characters and is never read as a tag; bytes that are not
// UTF-8 and control characters other than tab and line breaks become U+FFFD, so the page is
// well-formed UTF-8 whatever the data hold; the characters that reorder or break the text
// around them (the bidirectional controls, the line and paragraph separators) show as the
// visible text "\u202E" and the like, as they do on a terminal, so "P-1" followed by U+202E
// and "5.0" never reads as "P-10.5".
//
// Pure functions: callable from any thread.
#ifndef TRELM_OUTPUT_HTML_TEXT_H
#define TRELM_OUTPUT_HTML_TEXT_H

#include <string>
#include <string_view>

namespace trelm::output {

// The text as HTML character data or as the value of a quoted attribute: & < > " ' escaped,
// the reordering characters shown as their code points.
std::string html_escape(std::string_view text);

// A fragment identifier made from a text (a loan number) that is safe in an id and in an href
// after '#': ASCII letters and digits kept, every other byte as "_" and two hex digits, so two
// different texts never give the same identifier.
std::string html_id(std::string_view prefix, std::string_view text);

} // namespace trelm::output

#endif // TRELM_OUTPUT_HTML_TEXT_H
