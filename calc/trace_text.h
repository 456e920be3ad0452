// Builds the text of a trace line from its pieces: labels and texts are copied as they are,
// REAL values are written in their default text form. A trace site calls it only when tracing
// is on, so a call with tracing off builds no text at all. Pieces are taken by value: a REAL
// may sit unaligned in a packed host record, where no reference may bind to it.
#ifndef TRELM_CALC_TRACE_TEXT_H
#define TRELM_CALC_TRACE_TEXT_H

#include <string>
#include <string_view>
#include <type_traits>

#include "calc/decimal.h"

namespace trelm::calc {

namespace detail {
inline void append_piece(std::string& line, std::string_view text) { line.append(text); }
inline void append_piece(std::string& line, double value) { line.append(real_text(value)); }
} // namespace detail

template <typename... Pieces> std::string trace_text(Pieces... pieces) {
    static_assert(((std::is_convertible_v<Pieces, std::string_view> || std::is_same_v<Pieces, double>)&&...),
                  "trace pieces are texts or REALs");
    std::string line;
    line.reserve(160);
    (detail::append_piece(line, pieces), ...);
    return line;
}

} // namespace trelm::calc

#endif // TRELM_CALC_TRACE_TEXT_H
