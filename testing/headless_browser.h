// A real browser for the tests of the pages trelm writes: Debian's chromium, headless, with a
// fresh empty profile, no network (its own network namespace where the system allows one, and
// every host name unresolvable and every proxied request refused in any case), no GPU, no
// first-run, sync, component-update or background traffic; --no-sandbox only as root, where
// the browser's sandbox refuses to start.
//
// For tests only; one test thread at a time.
#ifndef TRELM_TESTING_HEADLESS_BROWSER_H
#define TRELM_TESTING_HEADLESS_BROWSER_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/tool_runner.h"

namespace trelm::testing {

// The browser program (chromium on the PATH), or nothing with why it is missing (a test then
// skips, or fails under CI: skip_or_fail.h).
std::optional<std::filesystem::path> find_browser(std::string& why);

// The command-line flags of every headless load, profile_dir the fresh profile directory.
std::vector<std::string> browser_flags(const std::filesystem::path& profile_dir);

class HeadlessBrowser {
  public:
    // REQUIRES: program is what find_browser answered.
    explicit HeadlessBrowser(std::filesystem::path program);

    // Loads the page file and answers the document as the browser holds it once loaded
    // (--dump-dom); throws std::runtime_error when the browser fails.
    std::string dump_dom(const std::filesystem::path& page) const;

    // Loads the page file in a window of width x height pixels and writes what it shows to
    // png; throws std::runtime_error when the browser fails or writes no image.
    void screenshot(const std::filesystem::path& page, const std::filesystem::path& png, int width, int height) const;

    // Prints the page file to pdf as the browser prints it on paper (A4 or Letter, as it
    // chooses; its own header and footer off, so the page's are what shows); throws
    // std::runtime_error when the browser fails or writes no PDF.
    void print_to_pdf(const std::filesystem::path& page, const std::filesystem::path& pdf) const;

  private:
    // Runs the browser with a fresh profile and args, then the page's file URL.
    RunResult load(const std::vector<std::string>& args, const std::filesystem::path& page) const;

    std::filesystem::path program_;
    bool own_network_ = false; // whether unshare gives the browser a network namespace of its own
};

} // namespace trelm::testing

#endif // TRELM_TESTING_HEADLESS_BROWSER_H
