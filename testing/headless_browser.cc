#include "testing/headless_browser.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace trelm::testing {
namespace {

// The first executable file named name in a directory of PATH.
std::optional<std::filesystem::path> on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// A fresh empty directory, removed with all it holds when the object goes.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "trelm-browser-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace

std::optional<std::filesystem::path> find_browser(std::string& why) {
    if (auto program = on_path("chromium")) return program;
    why = "the chromium browser is not installed (scripts/test.sh installs the Debian package chromium)";
    return std::nullopt;
}

std::vector<std::string> browser_flags(const std::filesystem::path& profile_dir) {
    std::vector<std::string> flags = {"--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                      "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                      "--user-data-dir=" + profile_dir.string(),
                                      // No name resolves and every request would go to a port where nothing listens.
                                      "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
                                      "--proxy-bypass-list=<-loopback>"};
    // The browser's sandbox does not start as root; elsewhere it stays on.
    if (geteuid() == 0) flags.push_back("--no-sandbox");
    return flags;
}

HeadlessBrowser::HeadlessBrowser(std::filesystem::path program) : program_(std::move(program)) {
    // A network namespace of its own has no interface but a loopback that is down: nothing
    // can leave the machine whatever the page asks for.
    if (auto unshare = on_path("unshare")) {
        try {
            own_network_ = run_program(*unshare, {"--net", "--", "true"}).status == 0;
        } catch (const std::runtime_error&) {
            own_network_ = false;
        }
    }
}

RunResult HeadlessBrowser::load(const std::vector<std::string>& args, const std::filesystem::path& page) const {
    TempDir profile;
    std::vector<std::string> argv = browser_flags(profile.path());
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("file://" + std::filesystem::absolute(page).string());
    if (!own_network_) return run_program(program_, argv);
    argv.insert(argv.begin(), {"--net", "--", program_.string()});
    return run_program(*on_path("unshare"), argv);
}

std::string HeadlessBrowser::dump_dom(const std::filesystem::path& page) const {
    RunResult result = load({"--dump-dom"}, page);
    if (result.status != 0 || result.out.empty())
        throw std::runtime_error("chromium --dump-dom " + page.string() + " failed (status " + std::to_string(result.status) + "): " + result.err);
    return result.out;
}

void HeadlessBrowser::screenshot(const std::filesystem::path& page, const std::filesystem::path& png, int width, int height) const {
    std::error_code ec;
    std::filesystem::remove(png, ec);
    RunResult result = load({"--hide-scrollbars", "--window-size=" + std::to_string(width) + "," + std::to_string(height),
                             "--screenshot=" + std::filesystem::absolute(png).string()},
                            page);
    if (result.status != 0 || !std::filesystem::exists(png))
        throw std::runtime_error("chromium --screenshot of " + page.string() + " failed (status " + std::to_string(result.status) + "): " + result.err);
}

void HeadlessBrowser::print_to_pdf(const std::filesystem::path& page, const std::filesystem::path& pdf) const {
    std::error_code ec;
    std::filesystem::remove(pdf, ec);
    RunResult result = load({"--no-pdf-header-footer", "--print-to-pdf=" + std::filesystem::absolute(pdf).string()}, page);
    if (result.status != 0 || !std::filesystem::exists(pdf))
        throw std::runtime_error("chromium --print-to-pdf of " + page.string() + " failed (status " + std::to_string(result.status) + "): " + result.err);
}

} // namespace trelm::testing
