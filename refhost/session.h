// Control side of the reference host's data module (libvasdor.so).
//
// A payroll host built on our reference implementation (the trelm tool, the tests) uses this
// API to put a loan's records in place, to plug in what stands behind the files (the SQL back
// end of MNDC, the sink of MSP rewrites and RRU appends), and to read back what a call of
// TRELM did. The module itself never sees this header: it speaks only host/vasdor.h and
// host/runtime.h.
//
// Threads: Session is per thread (session() answers the calling thread's); the GLO_ globals
// and the queue are process-wide, unlocked, as the contract says.
#ifndef TRELM_REFHOST_SESSION_H
#define TRELM_REFHOST_SESSION_H

#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/vasdor.h"
#include "refhost/host_failure.h"
#include "refhost/index_backend.h"

// A thread's instance of one of the data module's files, as RTL_Instance hands it out.
struct VSD_File {
    const char* name;  // the file's host name: "MSP", "MNDC" or "RRU"
    std::string error; // the back end's text of the last operation on the file; "" after success
};

// A thread's instance of the MNDC table manager: what is left of the last statement's result.
struct VSD_Table {
    std::unique_ptr<trelm::refhost::IndexCursor> cursor; // null: no statement result to read
    std::span<const MNDC_Record> ready;                  // rows the cursor handed out, not yet read; none without a cursor or at_end
    bool at_end = false;                                 // the result was read to its end (reading on answers "no row" again)
    int reads = 0;                                       // read-next calls made on the current statement

    // Lets go of the statement's result: the cursor, and the rows it handed out with it.
    void drop_cursor() {
        ready = {};
        cursor.reset();
    }
};

namespace trelm::refhost {

// What the calls on one thread did, in order.
struct Journal {
    std::vector<std::string> statements; // every statement set on MNDC, as the back end received it
    std::vector<std::string> prompts;    // stop-prompt texts shown
    std::vector<std::string> trace;      // RRU lines appended (full 1500 bytes) when no trace sink is set
    int rewrites = 0;                    // MSP rows rewritten
    std::vector<HostFailure> failures;   // host operations that did not do their work, each with why
};

// The calling thread's instances and the reference host's hooks for them.
struct REFHOST_API Session {
    MSP_Record msp{};
    CMP_Record cmp{};
    PCPR_Record pcpr{};
    MNDC_Record mndc{};
    RRU_Record rru{};

    // Back end of MNDC; not owned. Null: the table does not exist, every statement fails.
    // The unread rows of the last statement stay here (access_mndc) until the result is read
    // to its end, the next statement, or reset(): call reset() before the back end goes away.
    IndexBackend* index = nullptr;
    // Sink of MSP rewrites; answers false with error set when the row was not written. Null: accepted.
    std::function<bool(const MSP_Record& row, std::string& error)> on_rewrite;
    // Sink of RRU appends (line is the full 1500 bytes). Null: kept in journal.trace.
    std::function<bool(std::string_view line, std::string& error)> on_trace;
    // Where stop prompts are shown. Null: standard error. Every prompt is also kept in journal.prompts.
    std::function<void(std::string_view text)> on_prompt;
    // Sink of GLO_TAB_N appends; answers false with error set when the entry was not taken.
    // Null: appended to queue().
    std::function<bool(const TAB_N_Entry& entry, std::string& error)> on_queue;

    Journal journal;

    // The thread's file and table instances that RTL_Instance hands out; they keep their
    // addresses for the life of the thread, across reset().
    VSD_File msp_file{"MSP", {}};
    VSD_File mndc_file{"MNDC", {}};
    VSD_File rru_file{"RRU", {}};
    VSD_Table access_mndc;
    // The runtime's error text of the thread's last operation (RTL_ErrorText); "" after success.
    std::string error_text;

    // Back to a fresh thread state: zero-filled records, no hooks, empty journal,
    // no statement result and no error texts.
    void reset();
};

// The calling thread's session; created on first use.
REFHOST_API Session& session();

// The entries appended to GLO_TAB_N, oldest first (process-wide).
REFHOST_API std::vector<TAB_N_Entry>& queue();

// Zero-fills the GLO_ globals and the GLO_TAB_N entry buffer, and empties the queue.
REFHOST_API void reset_globals();

// Copies text into a fixed-capacity text field, cutting it to at most capacity - 1 bytes
// without splitting a UTF-8 character (TEXT_cut_length, host/types.h).
REFHOST_API void assign_text(char* field, std::size_t capacity, std::string_view text);
// The same for a field whose capacity is its array size. Built here, where that size is known:
// the field is filled whole from a zeroed copy, a few stores instead of a zero-fill of a
// variable length, and the record setup of every call makes about fifteen of these.
template <std::size_t N> void assign_text(char (&field)[N], std::string_view text) {
    static_assert(N != 0, "a text field holds at least its terminating zero");
    char filled[N] = {};
    const std::size_t n = TEXT_cut_length(text.data(), text.size(), N - 1);
    if (n != 0) std::memcpy(filled, text.data(), n);
    std::memcpy(field, filled, N);
}

} // namespace trelm::refhost

#endif // TRELM_REFHOST_SESSION_H
