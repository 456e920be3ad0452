#include "db/iso_date.h"


namespace trelm::db {
namespace {

bool digits(std::string_view text, std::size_t from, std::size_t count, unsigned& out) {
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

} // namespace

std::optional<DATE> parse_iso_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    unsigned year = 0, month = 0, day = 0;
    if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day)) return std::nullopt;
    if (month > 12 || day > 31) return std::nullopt;
    return DATE_make(year, month, day);
}

// Digits are written by hand: a loan rewrite formats two dates, once for every loan of a run.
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

} // namespace trelm::db
