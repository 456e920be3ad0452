// The reference host's per-thread session, the process-wide queue, and the text helper.
#include "refhost/session.h"

#include <algorithm>
#include <cstring>

#include "refhost/operation_failure.h"

namespace trelm::refhost {

void Session::reset() {
    msp = MSP_Record{};
    cmp = CMP_Record{};
    pcpr = PCPR_Record{};
    mndc = MNDC_Record{};
    rru = RRU_Record{};
    index = nullptr;
    on_rewrite = nullptr;
    on_trace = nullptr;
    on_prompt = nullptr;
    on_queue = nullptr;
    // Emptied in place: the next call's journal reuses the room, with no allocation per call.
    journal.statements.clear();
    journal.prompts.clear();
    journal.trace.clear();
    journal.rewrites = 0;
    journal.failures.clear();
    msp_file.error.clear();
    mndc_file.error.clear();
    rru_file.error.clear();
    access_mndc.drop_cursor();
    access_mndc.at_end = false;
    access_mndc.reads = 0;
    error_text.clear();
}

// The thread's session is created on first use and lives until the thread ends. Every host
// operation looks it up (the index scan does so once per row read), so the lookup goes through
// a plain pointer with no initialisation guard; the owner below is touched only the first time.
// Both use the default (dynamic) TLS model: a library that asks for static TLS gets its whole
// thread-local block placed there, and a process that opens it with dlopen after start-up has
// too little of it left for the session, so the library could not be opened at all.
constinit thread_local Session* current_session = nullptr;

namespace {

Session& create_session() {
    thread_local Session owned;
    current_session = &owned;
    return owned;
}

} // namespace

Session& session() {
    Session* s = current_session;
    return s != nullptr ? *s : create_session();
}

std::vector<TAB_N_Entry>& queue() {
    static std::vector<TAB_N_Entry> entries;
    return entries;
}

void reset_globals() {
    std::memset(GLO_ANO, 0, sizeof GLO_ANO);
    std::memset(GLO_MES, 0, sizeof GLO_MES);
    std::memset(GLO_STRING, 0, sizeof GLO_STRING);
    GLO_NUMERO = 0;
    GLO_VALORES = 0.0;
    GLO_TASA = 0.0;
    GLO_TAB_N = TAB_N_Entry{};
    queue().clear();
}

void assign_text(char* field, std::size_t capacity, std::string_view text) {
    if (capacity == 0) {
        return;
    }
    // The rest of the field is zero-filled, so no byte of an earlier, longer text is left.
    const std::size_t n = TEXT_cut_length(text.data(), text.size(), capacity - 1);
    if (n != 0) {
        std::memcpy(field, text.data(), n);
    }
    std::memset(field + n, 0, capacity - n);
}

} // namespace trelm::refhost
