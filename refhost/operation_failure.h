// How the data module's extern "C" operations report that they did not do their work, and the
// guard that keeps every exception from crossing the C boundary of libvasdor.so.
//
// Internal to libvasdor.so; callers are the operations of vasdor.h and runtime.h only, each on
// the calling thread's session.
#ifndef TRELM_REFHOST_OPERATION_FAILURE_H
#define TRELM_REFHOST_OPERATION_FAILURE_H

#include <exception>
#include <string>
#include <string_view>

#include "refhost/host_failure.h"
#include "refhost/session.h"

namespace trelm::refhost {

// The calling thread's session once created (session() creates it), else nullptr. Hidden in
// the library, so the operations find it inline, without a call.
extern constinit thread_local Session* current_session;
inline Session* created_session() noexcept { return current_session; }

// Clears the runtime error text and, when file is given, the file's back-end text, at the
// start of an operation. Never throws. Inline: the index scan begins one for every row.
inline void begin_operation(Session& s, VSD_File* file) noexcept {
    s.error_text.clear();
    if (file != nullptr) file->error.clear();
}

// What failed: the operation and kind recorded, and op, the operation's name in the text.
struct Failed {
    HostOperation operation;
    FailureKind kind;
    std::string_view op;
};

// Records that an operation failed: sets the runtime error text to runtime_text, the file's
// back-end text to backend_text (when file is given), and appends to journal.failures the
// operation, the kind and the text "op: runtime_text (backend_text)". Answers 1, the non-zero
// answer of a failed operation. Never throws: when memory runs out on the way, it records as
// much as it can.
int record_failure(Session& s, VSD_File* file, Failed what, std::string_view runtime_text, std::string_view backend_text = {}) noexcept;

// Runs body (which answers 0 or non-zero) and answers what it answers; an exception thrown by
// body becomes a recorded internal failure of operation (named op) with the exception's text,
// and the answer 1.
template <class Body> int guard_operation(HostOperation operation, std::string_view op, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        try {
            return record_failure(session(), nullptr, {operation, FailureKind::internal, op}, "internal error", e.what());
        } catch (...) {
            return 1;
        }
    } catch (...) {
        try {
            return record_failure(session(), nullptr, {operation, FailureKind::internal, op}, "internal error", "unknown exception");
        } catch (...) {
            return 1;
        }
    }
}

// Calls a hook of the host (a back end, a sink) that answers true when it did its work; an
// exception it throws counts as false, with the exception's text in error.
template <class Hook> bool call_hook(Hook&& hook, std::string& error) {
    try {
        return hook();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown exception";
    }
    return false;
}

} // namespace trelm::refhost

#endif // TRELM_REFHOST_OPERATION_FAILURE_H
