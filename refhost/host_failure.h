// A host operation that did not do its work, as the reference host records it: which
// operation, what kind of failure, and the text naming both with the back end's reason.
//
// Callers decide what a failure means from operation and kind; text is for people and may be
// reworded freely. Plain values, shared by libvasdor.so and libbrantel.so.
#ifndef TRELM_REFHOST_HOST_FAILURE_H
#define TRELM_REFHOST_HOST_FAILURE_H

#include <string>

namespace trelm::refhost {

// The host operation that failed.
enum class HostOperation {
    set_sql,     // VSD_SetSQL: a statement on MNDC
    read_next,   // VSD_Next: a row of ACCESS:MNDC
    append,      // VSD_Append: a trace line on RRU
    rewrite,     // VSD_Rewrite: the loan row on MSP
    queue_add,   // VSD_TAB_N_Add: an entry of GLO:TAB_N
    instance,    // RTL_Instance: an instance lookup
    stop_prompt, // RTL_StopPrompt: a prompt shown to the operator
    balance,     // O_SLDMSP: a loan balance
    setting,     // LEERVSV: a setting
    sql_literal, // FNSQLFMT: an SQL text literal
};

// How it failed.
enum class FailureKind {
    bad_argument,     // a null or foreign argument: the file, table, item, statement or key given
    statement_failed, // the back end did not run the statement
    no_result,        // a read with no statement result to read
    read_failed,      // the back end failed a read
    bad_row,          // a read found a row holding a value that the record cannot take (bad data)
    not_landed,       // a write (rewrite, append) that the sink did not take
    unanswered,       // a request no answer is known for, or whose source failed
    internal,         // an exception inside the host
};

struct HostFailure {
    HostOperation operation;
    FailureKind kind;
    std::string text; // "OPERATION: what failed (the back end's reason)"

    bool operator==(const HostFailure&) const = default;
};

} // namespace trelm::refhost

#endif // TRELM_REFHOST_HOST_FAILURE_H
