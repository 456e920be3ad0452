#include "output/html_text.h"

#include <cstdint>
#include <cstdio>

#include "base/shown_text.h"

namespace trelm::output {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Appends UTF-8 text, escaped.
void append_escaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<std::uint8_t>(c);
        char32_t point = 0;
        if (const std::size_t length = base::reordering_character(text.substr(i), point); length > 0) {
            // Shown as the visible text "\u202E", never as the character, which would reorder
            // or break what the page shows around it.
            char shown[8];
            std::snprintf(shown, sizeof shown, "\\u%04X", static_cast<unsigned>(point));
            out += shown;
            i += length - 1;
        } else if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&#39;";
        else if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F)
            out += kReplacement;
        else
            out += c;
    }
}

} // namespace

std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (;;) {
        const std::size_t bad = base::first_bad_utf8(text);
        append_escaped(out, text.substr(0, bad));
        if (bad == std::string_view::npos) return out;
        out += kReplacement; // one byte that is not UTF-8
        text.remove_prefix(bad + 1);
    }
}

std::string html_id(std::string_view prefix, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(prefix);
    for (char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += c;
        } else {
            out += '_';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

} // namespace trelm::output
