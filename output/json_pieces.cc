#include "output/json_pieces.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/number_text.h"
#include "call/json_text.h"

namespace trelm::output {
namespace {

// Whether json_text writes every byte of text as it is: printable ASCII without a quote or a
// backslash (control bytes are escaped, and bytes past ASCII are checked as UTF-8).
bool written_as_is(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte - 0x20u >= 0x60u || c == '"' || c == '\\') return false;
    }
    return true;
}

} // namespace

void append_json_text(std::string& out, std::string_view text) {
    if (!written_as_is(text)) {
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
    quoted[0] = '"';
    std::memcpy(quoted + 1, text.data(), text.size());
    quoted[text.size() + 1] = '"';
    out.append(quoted, text.size() + 2);
}

void append_json_number(std::string& out, double value) {
    if (std::optional<std::string_view> word = base::non_finite_word(value)) {
        append_json_text(out, *word);
        return;
    }
    if (base::append_cents(out, value, base::CentsForm::json)) return;
    // The JSON library's own formatter of a finite double, as json_text's dump calls it (into
    // a buffer of the same size), so that the digits are its own to the byte.
    std::array<char, 64> digits{};
    char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
    out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

void append_json_integer(std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

} // namespace trelm::output
