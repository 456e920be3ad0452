#include "db/pg_target.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#ifdef TRELM_HAVE_POSTGRES
#include <libpq-fe.h>
#endif

namespace trelm::db {
namespace {

constexpr std::string_view kMask = "***";

struct Span {
    std::size_t begin;
    std::size_t end;
};

// A URI's scheme is read in any case (POSTGRESQL:// names a server as postgresql:// does).
bool starts_with_scheme(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

std::size_t uri_prefix(std::string_view target) {
    for (std::string_view prefix : {std::string_view("postgresql://"), std::string_view("postgres://")})
        if (starts_with_scheme(target, prefix)) return prefix.size();
    return 0;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// text with its %XX escapes decoded, as libpq decodes a URI's parts.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A key=value value as libpq reads it: quotes removed, backslash escapes resolved.
std::string unquoted(std::string_view value) {
    if (!value.empty() && value.front() == '\'')
        value = value.substr(1, value.size() >= 2 && value.back() == '\'' ? value.size() - 2 : value.size() - 1);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

// The spans of the password values in a URI: the password of its user information (what
// follows the first ':' before the '@' that ends it; libpq looks for that '@' before the first
// '/') and the value of every password parameter of its query.
std::vector<Span> uri_passwords(std::string_view target, std::size_t start) {
    std::vector<Span> spans;
    // libpq ends the user information at the first '@' before the first '/', but a user name
    // with a '/' in it (not written %2F) puts the password after that '/': the last '@' before
    // the query counts.
    const std::size_t query = target.find('?', start);
    const std::size_t at = target.substr(0, query).rfind('@');
    if (at != std::string_view::npos && at >= start) {
        std::size_t colon = target.substr(0, at).find(':', start);
        if (colon != std::string_view::npos && colon + 1 < at) spans.push_back({colon + 1, at});
    }
    if (query == std::string_view::npos) return spans;
    std::size_t pos = query + 1;
    while (pos <= target.size()) {
        std::size_t amp = target.find('&', pos);
        if (amp == std::string_view::npos) amp = target.size();
        std::string_view param = target.substr(pos, amp - pos);
        const std::size_t equals = param.find('=');
        if (equals != std::string_view::npos) {
            const std::string key = percent_decoded(param.substr(0, equals));
            const std::string value = percent_decoded(param.substr(equals + 1));
            // The password, and a connection string given as the database name, whole.
            if (key == "password" || (key == "dbname" && is_postgres_target(value))) spans.push_back({pos + equals + 1, amp});
        }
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
        // The password, and a connection string given as the database name, whole.
        if (pos > value_begin &&
            (key == "password" || (key == "dbname" && is_postgres_target(unquoted(target.substr(value_begin, pos - value_begin))))))
            spans.push_back({value_begin, pos});
    }
    return spans;
}

std::vector<Span> password_spans(std::string_view target) {
    if (std::size_t start = uri_prefix(target)) return uri_passwords(target, start);
    if (is_postgres_target(target)) return keyword_passwords(target);
    return {};
}

constexpr const char* kHidden = "(a PostgreSQL connection string that holds a password)";

#ifdef TRELM_HAVE_POSTGRES

// The target with every span replaced by the mask.
std::string with_spans_masked(std::string_view target, const std::vector<Span>& spans) {
    std::string shown;
    std::size_t pos = 0;
    for (const Span& span : spans) {
        shown.append(target.substr(pos, span.begin - pos));
        shown.append(kMask);
        pos = span.end;
    }
    shown.append(target.substr(pos));
    return shown;
}

// The target as libpq reads it: its keywords and the values given, or nothing when libpq
// refuses it.
std::optional<std::vector<std::pair<std::string, std::string>>> libpq_reading(const std::string& target) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(libpq_target(target).c_str(), &error);
    PQfreemem(error);
    if (options == nullptr) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> given;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option)
        if (option->val != nullptr) given.emplace_back(option->keyword, option->val);
    PQconninfoFree(options);
    return given;
}

// The passwords that target holds as libpq reads it (every encoding decoded), those of a
// connection string given as its database name, and the one a user name with an unescaped
// '/' hides from libpq; non-empty ones only. readable: whether libpq reads it at all.
void collect_passwords(const std::string& target, std::vector<std::string>& passwords, bool& readable, int depth = 0) {
    const auto given = libpq_reading(target);
    readable = readable && given.has_value();
    if (uri_prefix(target)) {
        for (const Span& span : uri_passwords(target, uri_prefix(target))) {
            // The spans of the user information and the query's password; a nested database
            // name is looked at below, through libpq.
            const std::string raw(target.substr(span.begin, span.end - span.begin));
            if (!is_postgres_target(percent_decoded(raw))) passwords.push_back(percent_decoded(raw));
        }
    }
    if (!given) {
        // Not a connection string libpq reads; what looks like a password counts.
        for (const Span& span : password_spans(target)) passwords.emplace_back(target.substr(span.begin, span.end - span.begin));
        std::string lower = percent_decoded(target);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("password") != std::string::npos && passwords.empty()) passwords.emplace_back(target);
        return;
    }
    for (const auto& [key, value] : *given) {
        if (key == "password" && !value.empty()) passwords.push_back(value);
        if (key == "dbname" && depth < 4 && is_postgres_target(value)) collect_passwords(value, passwords, readable, depth + 1);
    }
}

std::vector<std::string> passwords_of(const std::string& target, bool& readable) {
    std::vector<std::string> passwords;
    readable = true;
    if (is_postgres_target(target)) collect_passwords(target, passwords, readable);
    std::erase_if(passwords, [](const std::string& p) { return p.empty(); });
    return passwords;
}

// The target rebuilt from libpq's reading, every password (and a database name holding one)
// shown as the mask.
std::string rebuilt(const std::string& target) {
    const auto given = libpq_reading(target);
    if (!given) return kHidden;
    std::string shown;
    for (const auto& [key, value] : *given) {
        bool readable = true;
        const bool secret = key == "password" || (key == "dbname" && !passwords_of(value, readable).empty());
        shown += (shown.empty() ? "" : " ") + key + "=" + (secret ? std::string(kMask) : value);
    }
    return shown;
}

#endif

} // namespace

std::string libpq_target(std::string_view target) {
    std::string text(target);
    const std::size_t scheme = uri_prefix(text);
    for (std::size_t i = 0; i < scheme; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    return text;
}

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

#ifdef TRELM_HAVE_POSTGRES

bool target_has_password(std::string_view target) {
    bool readable = true;
    return !passwords_of(std::string(target), readable).empty();
}

std::string masked_target(std::string_view target) {
    const std::string text(target);
    bool readable = true;
    const std::vector<std::string> secrets = passwords_of(text, readable);
    if (secrets.empty()) return text;
    // The target as given, its passwords masked where they stand; unless what remains still
    // shows one (an encoding the masking did not foresee), when it is rebuilt from libpq's
    // reading instead.
    const std::string shown = with_spans_masked(target, password_spans(target));
    bool still = false;
    for (const std::string& secret : secrets) still = still || shown.find(secret) != std::string::npos;
    for (const std::string& left : passwords_of(shown, readable)) still = still || left != kMask;
    if (!still && readable) return shown;
    std::string whole = rebuilt(text);
    for (const std::string& secret : secrets) whole = scrub_secret(whole, secret);
    return whole;
}

#else

// Without libpq there is no reader of connection strings to trust: anything that may hold a
// password counts as one, and such a target is not shown at all.
bool target_has_password(std::string_view target) {
    if (!is_postgres_target(target)) return false;
    if (!password_spans(target).empty()) return true;
    std::string lower = percent_decoded(target);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("password") != std::string::npos;
}

std::string masked_target(std::string_view target) { return target_has_password(target) ? kHidden : std::string(target); }

#endif

std::string scrub_secret(std::string text, std::string_view secret) {
    if (secret.empty()) return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size()))
        text.replace(at, secret.size(), kMask);
    return text;
}

} // namespace trelm::db
