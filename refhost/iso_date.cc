#include "refhost/iso_date.h"

#include <cstdio>

namespace trelm::refhost {
namespace {

// Reads a run of digits from text at pos into value, up to limit; false when there is no
// digit there or the value passes limit (then it is not a field of a DATE).
bool read_number(std::string_view text, std::size_t& pos, unsigned limit, unsigned& value) {
    const std::size_t start = pos;
    unsigned long long v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        v = v * 10 + static_cast<unsigned>(text[pos] - '0');
        if (v > limit) {
            return false; // also keeps v far from overflowing, however many digits follow
        }
        ++pos;
    }
    value = static_cast<unsigned>(v);
    return pos > start;
}

} // namespace

std::optional<DATE> parse_iso_date(std::string_view text) {
    std::size_t pos = 0;
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    if (!read_number(text, pos, 65535, year) || pos >= text.size() || text[pos++] != '-') {
        return std::nullopt;
    }
    if (!read_number(text, pos, 255, month) || pos >= text.size() || text[pos++] != '-') {
        return std::nullopt;
    }
    if (!read_number(text, pos, 255, day) || pos != text.size()) {
        return std::nullopt;
    }
    return DATE_make(year, month, day);
}

std::string format_iso_date(DATE date) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%04u-%02u-%02u", DATE_year(date), static_cast<unsigned>(date.month),
                                static_cast<unsigned>(date.day));
    return std::string(text, static_cast<std::size_t>(n));
}

} // namespace trelm::refhost
