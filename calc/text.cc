#include "calc/text.h"

#include <algorithm>

#include "host/types.h"

namespace trelm::calc {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

void assign_field(char* field, std::size_t capacity, std::string_view text) {
    if (capacity == 0) return;
    const std::size_t n = TEXT_cut_length(text.data(), text.size(), capacity - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, capacity - n);
}

void copy_terminated(char* buffer, std::size_t capacity, std::string_view text) {
    if (capacity == 0) return;
    const std::size_t n = TEXT_cut_length(text.data(), text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string_view trim_trailing(std::string_view text) {
    const auto last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

bool code_is(std::string_view code, std::string_view word) {
    code = trim_trailing(code);
    if (code.empty() || code.size() != word.size()) return false;
    return std::equal(code.begin(), code.end(), word.begin(),
                      [](char a, char b) { return upper(a) == upper(b); });
}

} // namespace trelm::calc
