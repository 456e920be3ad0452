// Aligned columns of the tables trelm prints for people (run summary, comparison, export
// totals, run list): padding a text to a width. Numbers grouped by thousands are
// base/number_text.h.
//
// Pure functions: callable from any thread.
#ifndef TRELM_OUTPUT_TEXT_COLUMNS_H
#define TRELM_OUTPUT_TEXT_COLUMNS_H

#include <cstddef>
#include <string>

namespace trelm::output {

// text followed by spaces up to width characters (bytes); longer text is kept whole.
std::string pad_right(std::string text, std::size_t width);
// text preceded by spaces up to width characters (bytes); longer text is kept whole.
std::string pad_left(std::string text, std::size_t width);

} // namespace trelm::output

#endif // TRELM_OUTPUT_TEXT_COLUMNS_H
