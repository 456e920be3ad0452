// Running the built trelm tool (and other programs) from a test, as a user would run it.
//
// The tool's directory comes from the environment variable TRELM_BIN, which the test
// registration sets to the build's bin directory. For use by one test thread at a time.
#ifndef TRELM_TESTING_TOOL_RUNNER_H
#define TRELM_TESTING_TOOL_RUNNER_H

#include <filesystem>
#include <string>
#include <vector>

namespace trelm::testing {

// What a finished program left: its exit status (128 + the signal number when a signal ended
// it) and everything it wrote to standard output and standard error.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// The build's bin directory from TRELM_BIN; throws std::runtime_error when it is not set.
std::filesystem::path bin_dir();

// The module the tests load: libtrelm.so in the build's bin directory.
std::filesystem::path module_path();

// Runs program with args, standard input read from stdin_path; throws std::runtime_error when
// the program cannot be started at all.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& stdin_path = "/dev/null");

// Runs the built trelm tool with args.
RunResult run_trelm(const std::vector<std::string>& args, const std::filesystem::path& stdin_path = "/dev/null");

// Runs the built trelm tool with args, its standard output appended to the file at stdout_path
// (made when there is none; never cut short) as a shell's `>> FILE` does, or written to a device
// such as /dev/full; the result's out is then empty.
RunResult run_trelm_to(const std::filesystem::path& stdout_path, const std::vector<std::string>& args);

// Runs program with args bound by file permissions as any user is: as root, whom they do not
// bind, through setpriv, which drops the capabilities that pass over them (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) before it starts program; as any other user, as run_program does.
// Throws std::runtime_error when root cannot drop them here (no setpriv, or not allowed).
RunResult run_bound_by_permissions(const std::filesystem::path& program, const std::vector<std::string>& args);

// The same for the built trelm tool.
RunResult run_trelm_bound_by_permissions(const std::vector<std::string>& args);

// A fresh file in the temporary directory holding text; removed when the object goes.
class TempFile {
  public:
    explicit TempFile(const std::string& text, const std::string& suffix = ".json");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

} // namespace trelm::testing

#endif // TRELM_TESTING_TOOL_RUNNER_H
