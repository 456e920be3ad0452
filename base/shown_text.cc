#include "base/shown_text.h"

#include <cstdio>

namespace trelm::base {

std::size_t first_bad_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
        const unsigned char lead = byte(i);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        if (lead < 0x80)
            length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;  // overlong
            if (lead == 0xED) high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;  // overlong
            if (lead == 0xF4) high = 0x8F; // past U+10FFFF
        } else {
            return i;
        }
        if (i + length > text.size()) return i;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char b = byte(i + k);
            if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return i;
        }
        i += length;
    }
    return std::string_view::npos;
}

std::size_t reordering_character(std::string_view text, char32_t& code_point) {
    const auto byte = [&](std::size_t at) { return at < text.size() ? static_cast<unsigned char>(text[at]) : 0u; };
    if (byte(0) == 0xD8 && byte(1) == 0x9C) {
        code_point = U'\u061C'; // ARABIC LETTER MARK
        return 2;
    }
    if (byte(0) != 0xE2 || (byte(1) != 0x80 && byte(1) != 0x81) || byte(2) < 0x80 || byte(2) > 0xBF) return 0;
    const char32_t point = 0x2000 + ((byte(1) & 0x3F) << 6) + (byte(2) & 0x3F);
    const bool reorders =
        point == 0x200E || point == 0x200F || (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
    if (!reorders) return 0;
    code_point = point;
    return 3;
}

std::string shown_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    while (!text.empty()) {
        const std::size_t bad = first_bad_utf8(text);
        const std::string_view good = text.substr(0, bad == std::string_view::npos ? text.size() : bad);
        for (std::size_t i = 0; i < good.size(); ++i) {
            const auto c = static_cast<unsigned char>(good[i]);
            char32_t point = 0;
            if (const std::size_t length = reordering_character(good.substr(i), point); length > 0) {
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(point));
                out += escaped;
                i += length - 1;
            } else if (c == 0xC2 && i + 1 < good.size() && static_cast<unsigned char>(good[i + 1]) <= 0x9F) {
                // U+0080-U+009F, the C1 controls, as UTF-8 writes them.
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(good[++i]));
                out += escaped;
            } else if (c == '\0') {
                out += "\\0";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c < 0x20 || c == 0x7F) {
                std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
                out += escaped;
            } else {
                out += good[i];
            }
        }
        if (bad == std::string_view::npos) break;
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[bad]));
        out += escaped;
        text.remove_prefix(bad + 1);
    }
    return out;
}

std::string shown_lines(std::string_view text) {
    std::string out;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n')) {
        out += shown_text(text.substr(0, at)) + '\n';
        text.remove_prefix(at + 1);
    }
    return out + shown_text(text);
}

} // namespace trelm::base
