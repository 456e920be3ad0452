// How the fuzz target reports a broken invariant: one line on standard error naming what did
// not hold, then abort(), which libFuzzer records as a finding with the input that caused it.
//
// Any thread; never returns.
#ifndef TRELM_FUZZ_VIOLATION_H
#define TRELM_FUZZ_VIOLATION_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace trelm::fuzz {

// Prints "trelm_fuzz: invariant violated: <what>" and aborts.
[[noreturn]] inline void violation(std::string_view what) {
    std::fprintf(stderr, "trelm_fuzz: invariant violated: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    std::abort();
}

// The bytes of text with every byte outside printable ASCII (and the backslash) written as
// \xNN, so that a message shows exactly what the text held.
inline std::string shown(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace trelm::fuzz

#endif // TRELM_FUZZ_VIOLATION_H
