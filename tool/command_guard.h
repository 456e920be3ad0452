// The one error wrapper of the trelm commands: a command's work runs inside it, and a failure
// it throws is shown on standard error as "trelm COMMAND: message" (escaped for the terminal)
// and answered with its exit status (exit_status.h).
#ifndef TRELM_TOOL_COMMAND_GUARD_H
#define TRELM_TOOL_COMMAND_GUARD_H

#include <functional>
#include <string_view>

namespace trelm::tool {

// Runs work, which answers an exit status; a base::Error it throws answers the status of its
// kind, any other exception kExitFailure, each after its message.
int guarded(std::string_view command, const std::function<int()>& work);

// guarded() for the callback of a command: a status other than kExitDone ends the parse with
// it (tool_main answers it as the tool's exit status).
void guarded_callback(std::string_view command, const std::function<int()>& work);

} // namespace trelm::tool

#endif // TRELM_TOOL_COMMAND_GUARD_H
