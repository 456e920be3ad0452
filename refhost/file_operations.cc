// The data module's operations on its files, its table manager and its queue.
//
// Each operation works on the calling thread's session. One that does its work answers 0 and
// leaves empty error texts; one that does not answers non-zero, leaves the runtime error text
// and the file's back-end text, and appends a line to journal.failures.
#include <string>
#include <string_view>

#include "host/vasdor.h"
#include "refhost/operation_failure.h"
#include "refhost/session.h"

namespace trelm::refhost {
namespace {

// The calling thread's instance that file is, or nullptr when it is none of them (then it is
// not dereferenced: it may be another thread's, or no file at all).
VSD_File* own_file(Session& s, VSD_File* file) {
    if (file == &s.msp_file || file == &s.mndc_file || file == &s.rru_file) {
        return file;
    }
    return nullptr;
}

// The failure of an operation given a file that is not the one it works on.
int wrong_file(Session& s, VSD_File* given, HostOperation operation, std::string_view op, std::string_view wanted) {
    VSD_File* own = own_file(s, given);
    std::string why = "the file given is ";
    why += own != nullptr ? std::string("the ") + own->name + " file" : std::string("no file of this thread");
    why += "; this operation works on ";
    why += wanted;
    return record_failure(s, nullptr, {operation, FailureKind::bad_argument, op}, why);
}

int set_sql(Session& s, VSD_File* file, const char* statement) {
    constexpr std::string_view op = "VSD_SetSQL on MNDC";
    if (file != &s.mndc_file) {
        return wrong_file(s, file, HostOperation::set_sql, "VSD_SetSQL", "MNDC, the only file held in an SQL back end");
    }
    constexpr Failed failed{HostOperation::set_sql, FailureKind::statement_failed, op};
    begin_operation(s, file);
    // Whatever happens next, the result of an earlier statement is gone: a failed statement
    // leaves nothing for read-next to deliver.
    VSD_Table& table = s.access_mndc;
    table.drop_cursor();
    table.at_end = false;
    table.reads = 0;
    if (statement == nullptr) {
        return record_failure(s, file, {HostOperation::set_sql, FailureKind::bad_argument, op}, "no statement given");
    }
    s.journal.statements.emplace_back(statement);
    if (s.index == nullptr) {
        return record_failure(s, file, failed, "SQL statement failed", "no such table: MNDC");
    }
    std::string error;
    std::unique_ptr<IndexCursor> cursor;
    const bool ran = call_hook(
        [&] {
            cursor = s.index->run(s.journal.statements.back(), error);
            return cursor != nullptr;
        },
        error);
    if (!ran) {
        return record_failure(s, file, failed, "SQL statement failed",
                              error.empty() ? std::string_view("the back end gave no reason") : std::string_view(error));
    }
    table.cursor = std::move(cursor);
    return 0;
}

int read_next(Session& s, VSD_Table* table) {
    constexpr std::string_view op = "VSD_Next on ACCESS:MNDC";
    if (table != &s.access_mndc) {
        return record_failure(s, nullptr, {HostOperation::read_next, FailureKind::bad_argument, "VSD_Next"},
                              "the table given is not this thread's ACCESS:MNDC");
    }
    VSD_File* file = &s.mndc_file;
    begin_operation(s, file);
    if (table->at_end) {
        return 1; // the end of the result, again: no row and nothing wrong
    }
    if (table->cursor == nullptr) {
        return record_failure(s, file, {HostOperation::read_next, FailureKind::no_result, op},
                              "no result to read: no statement has succeeded on MNDC");
    }
    ++table->reads;
    // Rows the cursor holds ready are delivered here, without a call of the cursor for each:
    // the module's scan reads hundreds of rows for every index-linked loan.
    if (table->ready.empty()) table->ready = table->cursor->take_ready();
    if (!table->ready.empty()) {
        copy_mndc_columns(table->ready.front(), s.mndc);
        table->ready = table->ready.subspan(1);
        return 0;
    }
    // Straight into the record: a cursor changes it only when it delivers a row, so a failed
    // read leaves the record as it was, and bytes that no column fills keep what they held.
    // (A copy here would cost the module's scan a stalled reload of every row it reads.)
    std::string error;
    if (call_hook([&] { return table->cursor->next(s.mndc, error); }, error)) {
        return 0;
    }
    const bool bad_row = !error.empty() && table->cursor->failed_on_bad_row();
    table->drop_cursor(); // releases the back end's statement as soon as it is done
    if (error.empty()) {
        table->at_end = true;
        return 1;
    }
    if (bad_row)
        return record_failure(s, file, {HostOperation::read_next, FailureKind::bad_row, op},
                              "a row of table MNDC holds a value that MNDC:RECORD cannot take", error);
    return record_failure(s, file, {HostOperation::read_next, FailureKind::read_failed, op}, "read of MNDC failed", error);
}

// The common read of the index scan: a row the cursor handed out and not yet delivered, read
// on the calling thread's own table. It does what read_next does for such a row (clears the
// error texts, counts the read, fills the record) and nothing in it can throw, so VSD_Next
// answers it without the exception guard or a call; every other read goes to read_next. Rows
// are ready only while the table holds a cursor whose result was not read to its end.
inline bool read_ready_row(Session* s, VSD_Table* table) noexcept {
    if (s == nullptr || table != &s->access_mndc || table->ready.empty()) return false;
    begin_operation(*s, &s->mndc_file);
    ++table->reads;
    copy_mndc_columns(table->ready.front(), s->mndc);
    table->ready = table->ready.subspan(1);
    return true;
}

// Kept out of line, so that VSD_Next's ready-row path saves no registers for the guard.
[[gnu::noinline]] BYTE guarded_read_next(VSD_Table* table) noexcept {
    const int answer = guard_operation(HostOperation::read_next, "VSD_Next", [&] { return read_next(session(), table); });
    return answer == 0 ? BYTE{0} : BYTE{1};
}

int append(Session& s, VSD_File* file) {
    constexpr std::string_view op = "VSD_Append on RRU";
    if (file != &s.rru_file) {
        return wrong_file(s, file, HostOperation::append, "VSD_Append", "RRU, the trace file");
    }
    begin_operation(s, file);
    const std::string_view line(s.rru.LINEA, sizeof s.rru.LINEA);
    if (!s.on_trace) {
        s.journal.trace.emplace_back(line);
        return 0;
    }
    std::string error;
    if (!call_hook([&] { return s.on_trace(line, error); }, error)) {
        return record_failure(s, file, {HostOperation::append, FailureKind::not_landed, op}, "append to RRU did not land",
                              error.empty() ? std::string_view("the trace sink gave no reason") : std::string_view(error));
    }
    return 0;
}

int rewrite(Session& s, VSD_File* file) {
    constexpr std::string_view op = "VSD_Rewrite on MSP";
    if (file != &s.msp_file) {
        return wrong_file(s, file, HostOperation::rewrite, "VSD_Rewrite", "MSP, the loan master file");
    }
    begin_operation(s, file);
    if (s.on_rewrite) {
        std::string error;
        if (!call_hook([&] { return s.on_rewrite(s.msp, error); }, error)) {
            return record_failure(s, file, {HostOperation::rewrite, FailureKind::not_landed, op}, "rewrite of the MSP row did not land",
                                  error.empty() ? std::string_view("the row sink gave no reason") : std::string_view(error));
        }
    }
    ++s.journal.rewrites;
    return 0;
}

int queue_add(Session& s) {
    begin_operation(s, nullptr);
    // The whole entry buffer, bytes the module never writes included.
    if (!s.on_queue) {
        queue().push_back(GLO_TAB_N);
        return 0;
    }
    std::string error;
    if (!call_hook([&] { return s.on_queue(GLO_TAB_N, error); }, error)) {
        return record_failure(s, nullptr, {HostOperation::queue_add, FailureKind::not_landed, "VSD_TAB_N_Add"},
                              "append to GLO:TAB_N did not land",
                              error.empty() ? std::string_view("the queue sink gave no reason") : std::string_view(error));
    }
    return 0;
}

} // namespace
} // namespace trelm::refhost

using trelm::refhost::guard_operation;
using trelm::refhost::session;

extern "C" {

int VSD_SetSQL(VSD_File* file, const char* statement) {
    return guard_operation(trelm::refhost::HostOperation::set_sql, "VSD_SetSQL",
                           [&] { return trelm::refhost::set_sql(session(), file, statement); });
}

BYTE VSD_Next(VSD_Table* table) {
    if (trelm::refhost::read_ready_row(trelm::refhost::created_session(), table)) return BYTE{0};
    return trelm::refhost::guarded_read_next(table);
}

int VSD_Append(VSD_File* file) {
    return guard_operation(trelm::refhost::HostOperation::append, "VSD_Append", [&] { return trelm::refhost::append(session(), file); });
}

int VSD_Rewrite(VSD_File* file) {
    return guard_operation(trelm::refhost::HostOperation::rewrite, "VSD_Rewrite", [&] { return trelm::refhost::rewrite(session(), file); });
}

int VSD_TAB_N_Add(void) {
    return guard_operation(trelm::refhost::HostOperation::queue_add, "VSD_TAB_N_Add", [] { return trelm::refhost::queue_add(session()); });
}

} // extern "C"
