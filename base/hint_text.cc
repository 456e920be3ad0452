#include "base/hint_text.h"

namespace trelm::base {
namespace {

bool taken_literally(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
}

} // namespace

std::string shell_quoted(std::string_view text) {
    bool plain = !text.empty();
    for (char c : text) plain = plain && taken_literally(c);
    if (plain) return std::string(text);
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

} // namespace trelm::base
