#include "refhost/operation_failure.h"

#include <string>

namespace trelm::refhost {

namespace {
// Short enough for a string's own inline storage, so that storing it needs no allocation and
// a failure never reads back as the empty text of success.
constexpr const char* kOutOfMemory = "out of memory";
} // namespace

int record_failure(Session& s, VSD_File* file, Failed what, std::string_view runtime_text, std::string_view backend_text) noexcept {
    // Each piece on its own: an allocation that fails leaves the earlier pieces recorded.
    try {
        s.error_text.assign(runtime_text);
    } catch (...) {
        s.error_text = kOutOfMemory;
    }
    if (file != nullptr) {
        try {
            file->error.assign(backend_text);
        } catch (...) {
            file->error = kOutOfMemory;
        }
    }
    try {
        std::string line;
        line.reserve(what.op.size() + runtime_text.size() + backend_text.size() + 5);
        line.append(what.op).append(": ").append(runtime_text);
        if (!backend_text.empty()) {
            line.append(" (").append(backend_text).append(")");
        }
        s.journal.failures.push_back(HostFailure{what.operation, what.kind, std::move(line)});
    } catch (...) {
        // Out of memory: the non-zero answer still tells the caller.
    }
    return 1;
}

} // namespace trelm::refhost
