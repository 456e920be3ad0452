// The exit statuses of the trelm commands, and the one mapping of a failure to its status.
//
// Every command answers 0 when it did its work, 2 for bad input (a message names what is wrong
// and where; nothing was written), 1 for any other failure, and 130 when the operator
// interrupted it; a run also 3 and 4 (below).
#ifndef TRELM_TOOL_EXIT_STATUS_H
#define TRELM_TOOL_EXIT_STATUS_H

#include "base/error.h"

namespace trelm::tool {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadInput = 2;
// Exit status of a run that the operator interrupted (128 + SIGINT, as a shell reports it).
inline constexpr int kExitInterrupted = 130;
// Exit status of a run that landed, after which something failed: its trace could not be put
// in place (the lines are kept in a part file the message names) or its summary not printed.
inline constexpr int kExitAfterLanding = 3;
// Exit status of a run whose commit's outcome is not known: the connection to the database
// server was lost during the commit.
inline constexpr int kExitOutcomeUnknown = 4;

// kExitBadInput for bad input (a bad value in the database or a file, a bad case, a bad option
// value) and for a file or database given that is not the command's to replace (the operator
// named the wrong one), kExitFailure for every other kind. The run's own statuses (3, 4, 130) are the run's
// to give (run_report.h): they say what became of the run, not what kind of error ended it.
constexpr int exit_status_of(base::ErrorKind kind) {
    return kind == base::ErrorKind::bad_input || kind == base::ErrorKind::refused ? kExitBadInput : kExitFailure;
}

} // namespace trelm::tool

#endif // TRELM_TOOL_EXIT_STATUS_H
