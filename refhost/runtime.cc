// The application runtime services of the data module: per-thread instance lookup, the error
// texts of the last operation, and the stop prompt.
#include "host/runtime.h"

#include <cstdio>
#include <string>

#include "refhost/operation_failure.h"
#include "refhost/session.h"

namespace trelm::refhost {
namespace {

// The calling thread's instance of item; nullptr for an item this module does not define.
void* instance_of(Session& s, const VSD_Item* item) {
    if (item == &MSP_RECORD) return &s.msp;
    if (item == &CMP_RECORD) return &s.cmp;
    if (item == &PCPR_RECORD) return &s.pcpr;
    if (item == &MNDC_RECORD) return &s.mndc;
    if (item == &RRU_RECORD) return &s.rru;
    if (item == &MSP) return &s.msp_file;
    if (item == &MNDC) return &s.mndc_file;
    if (item == &RRU) return &s.rru_file;
    if (item == &ACCESS_MNDC) return &s.access_mndc;
    return nullptr;
}

// The prompt is shown on the operator's console: standard error, one line.
void show_on_console(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace
} // namespace trelm::refhost

using trelm::refhost::Session;
using trelm::refhost::session;

extern "C" {

void* RTL_Instance(const VSD_Item* item) {
    try {
        // The module looks up its instances on every call: once the session exists it is found
        // inline, with no call into session().
        Session* created = trelm::refhost::created_session();
        Session& s = created != nullptr ? *created : session();
        void* found = trelm::refhost::instance_of(s, item);
        if (found == nullptr) {
            // A lookup is no file operation: the error texts stay those of the last one. A
            // foreign descriptor may not be readable, so it is not named.
            s.journal.failures.push_back({trelm::refhost::HostOperation::instance, trelm::refhost::FailureKind::bad_argument,
                                          item == nullptr ? "RTL_Instance: no item given" : "RTL_Instance: unknown item"});
        }
        return found;
    } catch (...) {
        return nullptr;
    }
}

const char* RTL_ErrorText(void) {
    try {
        return session().error_text.c_str();
    } catch (...) {
        return "runtime error text unavailable";
    }
}

const char* RTL_FileErrorText(VSD_File* file) {
    if (file == nullptr) {
        return "";
    }
    return file->error.c_str();
}

void RTL_StopPrompt(const char* text) {
    const char* shown = text != nullptr ? text : "";
    trelm::refhost::guard_operation(trelm::refhost::HostOperation::stop_prompt, "RTL_StopPrompt", [&] {
        Session& s = session();
        // Kept before it is shown, so that a display that fails still leaves it on record.
        s.journal.prompts.emplace_back(shown);
        if (s.on_prompt) {
            s.on_prompt(shown);
        } else {
            trelm::refhost::show_on_console(shown);
        }
        return 0;
    });
}

} // extern "C"
