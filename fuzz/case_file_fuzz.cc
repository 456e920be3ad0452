// libFuzzer entry point for the case-file reader of `trelm call` (call/case_file.h): every
// input is a case file's text. parse_case must answer a case or throw a CaseError, and nothing
// else: no other exception, no crash, no leak, no undefined behaviour, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "call/case_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        trelm::call::Case parsed = trelm::call::parse_case(text);
        // A case read once reads the same again (the reader keeps no state).
        trelm::call::Case again = trelm::call::parse_case(text);
        if (again.settings != parsed.settings || again.mndc.has_value() != parsed.mndc.has_value()) {
            std::fprintf(stderr, "case_file_fuzz: the same text read twice gave two cases\n");
            std::abort();
        }
    } catch (const trelm::call::CaseError&) {
        // Refused, naming the key: what a bad case file gets.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "case_file_fuzz: parse_case threw something other than a CaseError: %s\n", e.what());
        std::abort();
    }
    return 0;
}
