#include "output/json_pieces.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/number_text.h"
#include "call/json_text.h"

namespace trelm::output {

// Control bytes are escaped, and bytes past ASCII are checked as UTF-8: json_text writes
// neither as it is.
bool json_text_as_is(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte - 0x20u >= 0x60u || c == '"' || c == '\\') return false;
    }
    return true;
}

char* write_json_text_as_is(char* out, std::string_view text) {
    *out++ = '"';
    out = std::copy(text.begin(), text.end(), out);
    *out++ = '"';
    return out;
}

void append_json_text(std::string& out, std::string_view text) {
    if (!json_text_as_is(text)) {
        out += call::json_text(nlohmann::json(text), call::JsonLayout::one_line);
        return;
    }
    // A short text (codes, loan numbers, employees) goes in with its quotes in one append.
    char quoted[64];
    if (text.size() + 2 > sizeof quoted) {
        out += '"';
        out.append(text);
        out += '"';
        return;
    }
    out.append(quoted, write_json_text_as_is(quoted, text));
}

char* write_json_number(char* out, double value) {
    // The words for values JSON has no number for need no escaping.
    if (std::optional<std::string_view> word = base::non_finite_word(value)) return write_json_text_as_is(out, *word);
    if (char* end = base::write_cents(out, value, base::CentsForm::json)) return end;
    // The JSON library's own formatter of a finite double, as json_text's dump calls it (into
    // a buffer of the same size), so that the digits are its own to the byte.
    return nlohmann::detail::to_chars(out, out + kJsonNumberRoom, value);
}

void append_json_number(std::string& out, double value) {
    char digits[kJsonNumberRoom];
    out.append(digits, write_json_number(digits, value));
}

char* write_json_integer(char* out, std::int64_t value) { return std::to_chars(out, out + kJsonNumberRoom, value).ptr; }

void append_json_integer(std::string& out, std::int64_t value) {
    char digits[kJsonNumberRoom];
    out.append(digits, write_json_integer(digits, value));
}

} // namespace trelm::output
