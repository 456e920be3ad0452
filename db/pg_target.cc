#include "db/pg_target.h"

#include <cctype>
#include <vector>

namespace trelm::db {
namespace {

constexpr std::string_view kMask = "***";

struct Span {
    std::size_t begin;
    std::size_t end;
};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::size_t uri_prefix(std::string_view target) {
    for (std::string_view prefix : {std::string_view("postgresql://"), std::string_view("postgres://")})
        if (starts_with(target, prefix)) return prefix.size();
    return 0;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The spans of the password values in a URI: the password of its user information (what
// follows the first ':' before the '@' that ends it; libpq looks for that '@' before the first
// '/') and the value of every password parameter of its query.
std::vector<Span> uri_passwords(std::string_view target, std::size_t start) {
    std::vector<Span> spans;
    std::size_t stop = target.find('/', start);
    std::size_t at = target.substr(0, stop).find('@', start);
    if (at != std::string_view::npos) {
        std::size_t colon = target.substr(0, at).find(':', start);
        if (colon != std::string_view::npos && colon + 1 < at) spans.push_back({colon + 1, at});
    }
    std::size_t query = target.find('?', at == std::string_view::npos ? start : at);
    if (query == std::string_view::npos) return spans;
    std::size_t pos = query + 1;
    while (pos <= target.size()) {
        std::size_t amp = target.find('&', pos);
        if (amp == std::string_view::npos) amp = target.size();
        std::string_view param = target.substr(pos, amp - pos);
        if (starts_with(param, "password=")) spans.push_back({pos + 9, amp});
        pos = amp + 1;
    }
    return spans;
}

// The spans of the password values in a key=value string, read as libpq reads it: blanks
// around '=', a value either quoted with ' (a backslash escapes the next character) or
// running to the next blank (the same escape).
std::vector<Span> keyword_passwords(std::string_view target) {
    std::vector<Span> spans;
    std::size_t pos = 0;
    const std::size_t n = target.size();
    while (pos < n) {
        while (pos < n && is_space(target[pos])) ++pos;
        std::size_t key_begin = pos;
        while (pos < n && target[pos] != '=' && !is_space(target[pos])) ++pos;
        std::string_view key = target.substr(key_begin, pos - key_begin);
        while (pos < n && is_space(target[pos])) ++pos;
        if (pos >= n || target[pos] != '=') {
            // Not key=value: libpq refuses the string. What follows a password may still be
            // part of it, so all of it is hidden.
            if (!spans.empty() && key_begin < n) spans.back().end = n;
            break;
        }
        ++pos;
        while (pos < n && is_space(target[pos])) ++pos;
        std::size_t value_begin = pos;
        if (pos < n && target[pos] == '\'') {
            ++pos;
            while (pos < n && target[pos] != '\'') pos += target[pos] == '\\' ? 2 : 1;
            pos = pos < n ? pos + 1 : n;
        } else {
            while (pos < n && !is_space(target[pos])) pos += target[pos] == '\\' ? 2 : 1;
            pos = pos < n ? pos : n;
        }
        if (key == "password" && pos > value_begin) spans.push_back({value_begin, pos});
    }
    return spans;
}

std::vector<Span> password_spans(std::string_view target) {
    if (std::size_t start = uri_prefix(target)) return uri_passwords(target, start);
    if (is_postgres_target(target)) return keyword_passwords(target);
    return {};
}

} // namespace

bool is_postgres_target(std::string_view target) {
    if (uri_prefix(target)) return true;
    std::size_t pos = 0;
    while (pos < target.size() && is_space(target[pos])) ++pos;
    std::size_t word = pos;
    while (pos < target.size() && (std::isalpha(static_cast<unsigned char>(target[pos])) || target[pos] == '_')) ++pos;
    if (pos == word) return false;
    while (pos < target.size() && is_space(target[pos])) ++pos;
    return pos < target.size() && target[pos] == '=';
}

bool target_has_password(std::string_view target) { return !password_spans(target).empty(); }

std::string masked_target(std::string_view target) {
    std::string shown;
    std::size_t pos = 0;
    for (const Span& span : password_spans(target)) {
        shown.append(target.substr(pos, span.begin - pos));
        shown.append(kMask);
        pos = span.end;
    }
    shown.append(target.substr(pos));
    return shown;
}

std::string scrub_secret(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size()))
        text.replace(at, secret.size(), kMask);
    return text;
}

} // namespace trelm::db
