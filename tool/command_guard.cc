#include "tool/command_guard.h"

#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "base/error.h"
#include "base/shown_text.h"
#include "tool/exit_status.h"

namespace trelm::tool {

namespace {

void show_failure(std::string_view command, const char* what) { std::cerr << command << ": " << base::shown_text(what) << "\n"; }

} // namespace

int guarded(std::string_view command, const std::function<int()>& work) {
    try {
        return work();
    } catch (const base::Error& e) {
        show_failure(command, e.what());
        return exit_status_of(e.kind());
    } catch (const std::exception& e) {
        show_failure(command, e.what());
        return kExitFailure;
    }
}

void guarded_callback(std::string_view command, const std::function<int()>& work) {
    if (int status = guarded(command, work); status != kExitDone) throw CLI::RuntimeError(status);
}

} // namespace trelm::tool
