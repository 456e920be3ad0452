#include "tool/run_console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "base/number_text.h"
#include "base/shown_text.h"

namespace trelm::tool {
namespace {

// Set by the signal handler, read between loans.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int signal_number) { stop_signal = signal_number; }

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

std::string clock_text(double seconds) {
    long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

} // namespace

bool escape_codes_shown() {
    const char* term = std::getenv("TERM");
    return isatty(STDERR_FILENO) && term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

ConsoleObserver::ConsoleObserver(Progress progress)
    : bar_(progress == Progress::shown && escape_codes_shown()), start_(std::chrono::steady_clock::now()), last_draw_(start_) {
    // The flag is not cleared: a signal that came while an enclosing observer held the
    // handlers (the demo making its sample before its run) still stops what follows.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
}

ConsoleObserver::~ConsoleObserver() {
    clear();
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
}

void ConsoleObserver::progress(std::int64_t done, std::int64_t total) {
    if (!bar_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ < kRedrawEvery && done != total) return;
    last_draw_ = now;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
    double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
    int filled = static_cast<int>(share * kBarWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    std::string left = rate > 0 && total >= done ? clock_text(static_cast<double>(total - done) / rate) : "?";
    const std::string counts = base::grouped(done) + "/" + base::grouped(total);
    std::fprintf(stderr, "\r\033[K  %s%s[%s] %3d%%  %s loans  %s loans/s  %s left", label_.c_str(), label_.empty() ? "" : "  ", bar.c_str(),
                 static_cast<int>(share * 100), counts.c_str(), base::grouped(static_cast<std::int64_t>(rate)).c_str(), left.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ConsoleObserver::prompt(std::string_view loan, std::string_view text) {
    clear();
    const std::string shown = "trelm run: loan " + base::shown_text(loan) + ": " + base::shown_text(text) + "\n";
    std::fputs(shown.c_str(), stderr);
    std::fflush(stderr);
}

bool ConsoleObserver::stop_requested() { return stop_signal != 0; }

bool ConsoleObserver::confirm_small_run(const std::string& question) {
    clear();
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "trelm run: %s; standard input is not a terminal, so nobody can confirm it\n", question.c_str());
        return false;
    }
    std::fprintf(stderr, "trelm run: %s.\nLand it anyway, superseding the lines in force? [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

void tell_waits(db::Connection& connection, const std::string& command) {
    connection.on_wait([command](const std::string& whom) {
        const std::string line = command + ": waiting for " + base::shown_text(whom) + " to finish\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    });
}

void StatusLine::say(const std::string& text) {
    if (!shown_) return;
    const std::string line = "\r\033[K  " + base::shown_text(text) + " ...";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void StatusLine::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

void ConsoleObserver::clear() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace trelm::tool
