#include "refhost/iso_date.h"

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

std::optional<DATE> parse_host_date(std::string_view text) {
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

// Digits are written by hand: cheaper than a formatted print, once for every loan of a run.
std::string_view format_iso_date(DATE date, char (&out)[kIsoDateRoom]) {
    char* at = out;
    unsigned year = DATE_year(date);
    char digits[8];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + year % 10);
        year /= 10;
    } while (year != 0 && count < static_cast<int>(sizeof digits));
    for (int pad = count; pad < 4; ++pad) *at++ = '0';
    while (count > 0) *at++ = digits[--count];
    for (unsigned part : {static_cast<unsigned>(date.month), static_cast<unsigned>(date.day)}) {
        *at++ = '-';
        if (part >= 100) *at++ = static_cast<char>('0' + part / 100);
        *at++ = static_cast<char>('0' + part / 10 % 10);
        *at++ = static_cast<char>('0' + part % 10);
    }
    return std::string_view(out, static_cast<std::size_t>(at - out));
}

std::string format_iso_date(DATE date) {
    char text[kIsoDateRoom];
    return std::string(format_iso_date(date, text));
}

} // namespace trelm::refhost
