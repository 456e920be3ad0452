// Runs a program and reports its peak resident memory, for the run benchmark:
//
//   trelm_peak_rss REPORT_FILE PROGRAM [ARGS...]
//
// The program's standard streams are its own. When it ends, REPORT_FILE receives one line,
// "Maximum resident set size (kbytes): N", as GNU time -v words it; the exit status is the
// program's (128 + the signal number when a signal ended it; 127 when it could not start).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: trelm_peak_rss REPORT_FILE PROGRAM [ARGS...]\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "trelm_peak_rss: cannot fork: %s\n", std::strerror(errno));
        return 127;
    }
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "trelm_peak_rss: cannot run %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "trelm_peak_rss: cannot wait for %s: %s\n", argv[2], std::strerror(errno));
            return 127;
        }
    }
    std::FILE* report = std::fopen(argv[1], "w");
    if (report == nullptr || std::fprintf(report, "Maximum resident set size (kbytes): %ld\n", usage.ru_maxrss) < 0 || std::fclose(report) != 0) {
        std::fprintf(stderr, "trelm_peak_rss: cannot write %s\n", argv[1]);
        return 127;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
