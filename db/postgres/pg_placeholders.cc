#include "db/postgres/pg_placeholders.h"

#include <cctype>

namespace trelm::db {
namespace {

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }

// The length of the dollar-quote opener at sql[pos] ("$$", "$tag$"), or 0 when there is none.
// A '$' that continues a word or a number ($1, a$b) opens nothing.
std::size_t dollar_tag(std::string_view sql, std::size_t pos) {
    if (pos > 0 && is_word_char(sql[pos - 1])) return 0;
    std::size_t end = pos + 1;
    if (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) return 0;
    while (end < sql.size() && is_word_char(sql[end]) && sql[end] != '$') ++end;
    if (end < sql.size() && sql[end] == '$') return end - pos + 1;
    return 0;
}

} // namespace

NumberedStatement number_placeholders(std::string_view sql) {
    NumberedStatement out;
    out.text.reserve(sql.size() + 16);
    const std::size_t n = sql.size();
    std::size_t pos = 0;
    // Copies sql[from, to) as it stands.
    auto copy = [&](std::size_t from, std::size_t to) { out.text.append(sql.substr(from, to - from)); };
    while (pos < n) {
        const char c = sql[pos];
        const char next = pos + 1 < n ? sql[pos + 1] : '\0';
        std::size_t start = pos;
        if (c == '?') {
            out.text += '$' + std::to_string(++out.parameters);
            ++pos;
        } else if (c == '\'' || c == '"') {
            // A quoted text or name; a doubled quote stands for itself. An E'...' text also
            // takes backslash escapes.
            const bool escapes =
                c == '\'' && pos > 0 && (sql[pos - 1] == 'E' || sql[pos - 1] == 'e') && (pos < 2 || !is_word_char(sql[pos - 2]));
            ++pos;
            while (pos < n) {
                if (escapes && sql[pos] == '\\') {
                    pos += 2;
                } else if (sql[pos] == c) {
                    if (pos + 1 < n && sql[pos + 1] == c) {
                        pos += 2;
                    } else {
                        ++pos;
                        break;
                    }
                } else {
                    ++pos;
                }
            }
            copy(start, pos < n ? pos : n);
            pos = pos < n ? pos : n;
        } else if (c == '-' && next == '-') {
            std::size_t end = sql.find('\n', pos);
            pos = end == std::string_view::npos ? n : end;
            copy(start, pos);
        } else if (c == '/' && next == '*') {
            int depth = 0;
            while (pos < n) {
                if (sql.substr(pos, 2) == "/*") {
                    ++depth;
                    pos += 2;
                } else if (sql.substr(pos, 2) == "*/") {
                    pos += 2;
                    if (--depth == 0) break;
                } else {
                    ++pos;
                }
            }
            copy(start, pos);
        } else if (std::size_t tag = c == '$' ? dollar_tag(sql, pos) : 0) {
            std::string_view opener = sql.substr(pos, tag);
            std::size_t close = sql.find(opener, pos + tag);
            pos = close == std::string_view::npos ? n : close + tag;
            copy(start, pos);
        } else {
            out.text += c;
            ++pos;
        }
    }
    return out;
}

} // namespace trelm::db
