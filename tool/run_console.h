// What the operator sees of a payroll run on the console: a progress bar on standard error
// when it is a terminal (loans done, rate, time left; nothing when it is not), the stop
// prompts, and Ctrl-C or a termination signal turned into a clean stop of the run.
//
// Threads: one ConsoleObserver per run, on the run's thread. While one exists it owns the
// process's SIGINT and SIGTERM handling (one may enclose another: the demo holds one while it
// makes its sample and runs, and the run its own); the flag the handler sets is the only state
// it keeps outside the object, as a signal handler must, and once set it stays set: one
// command per process.
#ifndef TRELM_TOOL_RUN_CONSOLE_H
#define TRELM_TOOL_RUN_CONSOLE_H

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "payroll/period_run.h"

namespace trelm::tool {

// Whether standard error takes escape codes: it is a terminal and TERM is set and not "dumb".
bool escape_codes_shown();

// Whether the console shows a run's progress bar (only ever on a terminal).
enum class Progress { shown, hidden };

class ConsoleObserver final : public payroll::RunObserver {
  public:
    // Installs the signal handlers; the bar is drawn only when progress is shown, standard error
    // is a terminal and TERM is not "dumb" (the bar moves the cursor with escape codes).
    explicit ConsoleObserver(Progress progress);
    // Clears the bar and puts the earlier signal handlers back.
    ~ConsoleObserver() override;
    ConsoleObserver(const ConsoleObserver&) = delete;
    ConsoleObserver& operator=(const ConsoleObserver&) = delete;

    void progress(std::int64_t done, std::int64_t total) override;
    void prompt(std::string_view loan, std::string_view text) override;
    bool stop_requested() override;
    // Asks on standard error and reads the answer from standard input when it is a terminal;
    // when it is not, says so and answers no.
    bool confirm_small_run(const std::string& question) override;

    // Removes the bar from the screen (before other output).
    void clear();

    // Shows text before the bar ("making the sample"); none by default.
    void label(std::string text) { label_ = std::move(text); }

  private:
    std::string label_;
    bool bar_ = false;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

// Makes connection say on standard error, before it waits for another writer, that it waits
// and for whom, each line prefixed with command ("trelm run").
void tell_waits(db::Connection& connection, const std::string& command);

// One line on standard error that says what a command is doing while it does a step that can
// last seconds ("writing the report of 2024-06"), each step replacing the one before; shown
// only where the progress bar is (a terminal that takes escape codes), cleared when done.
class StatusLine {
  public:
    explicit StatusLine(bool shown) : shown_(shown && escape_codes_shown()) {}
    ~StatusLine() { clear(); }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void say(const std::string& text);
    void clear();

  private:
    bool shown_ = false;
    bool drawn_ = false;
};

} // namespace trelm::tool

#endif // TRELM_TOOL_RUN_CONSOLE_H
