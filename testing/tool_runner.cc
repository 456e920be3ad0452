// Starting a program with posix_spawn, its output captured in temporary files (see tool_runner.h).
#include "testing/tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace trelm::testing {
namespace {

std::filesystem::path fresh_temp_path(const std::string& suffix) {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelm-test-XXXXXX").string() + suffix;
    int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw std::runtime_error("cannot create a temporary file: " + std::string(std::strerror(errno)));
    close(fd);
    return pattern;
}

} // namespace

std::filesystem::path bin_dir() {
    const char* dir = std::getenv("TRELM_BIN");
    if (!dir || !*dir) throw std::runtime_error("TRELM_BIN is not set; run the tests through ctest");
    return dir;
}

std::filesystem::path module_path() { return bin_dir() / "libtrelm.so"; }

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TempFile::TempFile(const std::string& text, const std::string& suffix) : path_(fresh_temp_path(suffix)) {
    std::ofstream out(path_, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path_.string());
}

TempFile::~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

namespace {

// Runs program with args, standard input read from stdin_path, standard output appended to
// stdout_path when one is given, else kept in the result.
RunResult spawn(const std::filesystem::path& program, const std::vector<std::string>& args, const std::filesystem::path& stdin_path,
                const std::filesystem::path& stdout_path) {
    TempFile out(""), err("");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    if (stdout_path.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
    else posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);

    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));

    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + program.string() + ": " + std::strerror(errno));
    }
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.out = read_file(out.path());
    result.err = read_file(err.path());
    return result;
}

} // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& stdin_path) {
    return spawn(program, args, stdin_path, "");
}

RunResult run_trelm(const std::vector<std::string>& args, const std::filesystem::path& stdin_path) {
    return run_program(bin_dir() / "trelm", args, stdin_path);
}

RunResult run_trelm_to(const std::filesystem::path& stdout_path, const std::vector<std::string>& args) {
    return spawn(bin_dir() / "trelm", args, "/dev/null", stdout_path);
}

RunResult run_bound_by_permissions(const std::filesystem::path& program, const std::vector<std::string>& args) {
    if (geteuid() != 0) return run_program(program, args);
    const std::filesystem::path setpriv = "/usr/bin/setpriv";
    const std::vector<std::string> drop = {"--bounding-set=-dac_override,-dac_read_search", "--"};
    std::error_code ec;
    if (!std::filesystem::exists(setpriv, ec))
        throw std::runtime_error("running as root, and " + setpriv.string() + " (util-linux) is missing to drop the capabilities "
                                 "that pass over file permissions");
    std::vector<std::string> probe = drop;
    probe.push_back("/bin/true");
    if (RunResult tried = run_program(setpriv, probe); tried.status != 0)
        throw std::runtime_error("running as root, and setpriv cannot drop the capabilities that pass over file permissions here: " +
                                 tried.err);
    std::vector<std::string> all = drop;
    all.push_back(program.string());
    all.insert(all.end(), args.begin(), args.end());
    return run_program(setpriv, all);
}

RunResult run_trelm_bound_by_permissions(const std::vector<std::string>& args) { return run_bound_by_permissions(bin_dir() / "trelm", args); }

} // namespace trelm::testing
