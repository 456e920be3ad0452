// Reads a text result from a host function that writes it snprintf-style (host/brantel.h):
// a first call into a small buffer, and a second, large enough, when the text did not fit.
#ifndef TRELM_CALC_HOST_TEXT_H
#define TRELM_CALC_HOST_TEXT_H

#include <cstddef>
#include <string>

namespace trelm::calc {

// `call(out, out_size)` writes the text and answers its whole length.
template <typename Call> std::string host_text(Call&& call) {
    char small[128];
    const std::size_t length = call(small, sizeof small);
    if (length < sizeof small) return std::string(small, length);
    std::string text(length + 1, '\0');
    const std::size_t again = call(text.data(), text.size());
    text.resize(again < length ? again : length);
    return text;
}

} // namespace trelm::calc

#endif // TRELM_CALC_HOST_TEXT_H
