/*
 * Collects a run's trace in a part file and puts it in place only on publish(), so that a run that
 * does not land leaves the requested path alone. The constructor checks the path and opens the
 * part file, write() appends records, and close() forces them to disk. close() has to come before
 * publish(), which flushes nothing itself before it renames the part file or copies it out. part_
 * names the file the destructor still has to remove; publish() empties it on success, and keep()
 * moves it to kept_ on failure. With an empty path no file is made and records are only counted.
 */
#include "payroll/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/error.h"
#include "call/effects.h"

namespace trelm::payroll {
namespace {

constexpr const char* kWhatItTakes = "give a regular file, a path where nothing is yet, or - for standard output";

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Makes a part file from a mkstemps template ending in ".part"; answers its descriptor, or -1.
int make_part(std::string& name) {
    // mkstemps writes the chosen name into its argument, so it needs a writable, null-terminated
    // copy.
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    // 5 is the length of ".part", which tells mkstemps that the XXXXXX to replace stands just
    // before that suffix.
    int fd = mkstemps(text.data(), 5);
    if (fd >= 0) name = text.data();
    return fd;
}

} // namespace

std::string output_path_problem(const std::string& path) {
    if (path.empty() || path == TraceFile::kStandardOutput) return "";
    struct stat entry {};
    // lstat looks at the link itself, so a symbolic link can be told from its target and gets its
    // own message below.
    if (lstat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT) return ""; // a new file; whether its directory takes it shows when the part file is made
        return path + ": " + std::strerror(errno);
    }
    if (S_ISREG(entry.st_mode)) return "";
    if (!S_ISLNK(entry.st_mode)) return path + " is " + kind_of(entry.st_mode) + "; " + kWhatItTakes;
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return path + " is a symbolic link to nothing (" + std::strerror(errno) + "); " + kWhatItTakes;
    if (S_ISREG(target.st_mode)) return "";
    return path + " is a symbolic link to " + kind_of(target.st_mode) + "; " + kWhatItTakes;
}

std::string replaced_file(const std::string& path) {
    struct stat link {};
    // A rename onto a symbolic link would replace the link. Resolving it first means that for a
    // link to /data/t.txt the file /data/t.txt is replaced and the link stays.
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

int make_part_file(const std::string& target, std::string& part) {
    // The part file is made beside the target because rename works only within one file system.
    part = target + ".XXXXXX.part";
    const int fd = make_part(part);
    if (fd < 0) return -1;
    // The new file gets the permissions any new file of the user gets, not mkstemps' 0600.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

TraceFile::TraceFile(const std::string& path) : path_(path) {
    if (path.empty()) return;
    if (std::string problem = output_path_problem(path); !problem.empty()) throw base::Error(base::ErrorKind::bad_input, problem);
    int fd = -1;
    if (path == kStandardOutput) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
        part_ = (ec ? std::filesystem::path("/tmp") : dir) / "trelm-trace-XXXXXX.part";
        fd = make_part(part_);
        if (fd < 0)
            throw base::Error(base::ErrorKind::io,
                              part_ + ": cannot make the file that holds the trace until the run lands (" + std::strerror(errno) + ")");
    } else {
        target_ = replaced_file(path);
        fd = make_part_file(target_, part_);
        if (fd < 0) throw base::Error(base::ErrorKind::bad_input, path + ": cannot write the trace file (" + std::strerror(errno) + ")");
    }
    out_ = fdopen(fd, "wb");
    // The destructor does not run when a constructor throws, so the descriptor and the part file
    // are released here.
    if (out_ == nullptr) {
        ::close(fd);
        std::remove(part_.c_str());
        throw base::Error(base::ErrorKind::io, path + ": cannot write the trace file (" + std::strerror(errno) + ")");
    }
}

TraceFile::~TraceFile() {
    // After close() the stream is null and is not closed twice; after publish() or keep() part_ is
    // empty and nothing is removed.
    if (out_ != nullptr) std::fclose(out_);
    if (!part_.empty()) std::remove(part_.c_str()); // not published: the run did not land
}

bool TraceFile::write(std::string_view record, std::string& error) {
    ++lines_;
    if (out_ == nullptr) return true; // tracing is on, but no file was asked for: counted, not kept
    const std::string line = call::trim_trace_line(std::string(record));
    if (std::fwrite(line.data(), 1, line.size(), out_) != line.size() || std::fputc('\n', out_) == EOF) {
        error = path_ + ": cannot write the trace file (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

void TraceFile::close() {
    if (out_ == nullptr) return;
    // fflush hands the buffered bytes to the system and fsync waits until they are on the disk, so
    // a full disk shows here, before anything is published.
    const bool written = std::fflush(out_) == 0 && fsync(fileno(out_)) == 0;
    // Saved before fclose, which may change errno; the message below uses it when the flush or
    // sync failed, and fclose's own errno otherwise.
    const int error = errno;
    const bool closed = std::fclose(out_) == 0;
    // Cleared before the throw, since the stream is gone even when fclose fails.
    out_ = nullptr;
    if (!written || !closed)
        throw base::Error(base::ErrorKind::io, path_ + ": cannot write the trace file (" + std::strerror(written ? errno : error) + ")");
}

std::string TraceFile::publish(std::ostream& standard_output) {
    if (path_.empty() || part_.empty()) return "";
    std::string failure;
    if (path_ == kStandardOutput) {
        std::FILE* in = std::fopen(part_.c_str(), "rb");
        char buffer[1 << 16];
        std::size_t n = 0;
        while (in != nullptr && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            standard_output.write(buffer, static_cast<std::streamsize>(n));
        const bool read = in != nullptr && !std::ferror(in);
        if (in != nullptr) std::fclose(in);
        standard_output.flush();
        if (!read)
            failure = "its trace could not be read back from " + part_;
        else if (!standard_output)
            failure = "its trace could not be written to standard output";
    } else if (std::string problem = output_path_problem(path_); !problem.empty()) {
        failure = "its trace was not put in place: " + problem;
    } else if (std::rename(part_.c_str(), target_.c_str()) != 0) {
        failure = "its trace could not replace " + path_ + " (" + std::strerror(errno) + ")";
    }
    // A failure is returned, not thrown, and the part file is kept so that the trace can still be
    // found at location().
    if (!failure.empty()) {
        keep();
        return failure;
    }
    // A rename has already moved the part file away, but a copy to standard output leaves it
    // behind.
    if (path_ == kStandardOutput) std::remove(part_.c_str());
    part_.clear();
    published_ = true;
    return "";
}

void TraceFile::keep() {
    kept_ = part_;
    part_.clear();
}

std::string TraceFile::location() const {
    if (path_.empty()) return "";
    // The requested path once published, otherwise wherever the records are: the kept file after a
    // failure, or the part file before that.
    if (published_) return path_;
    return kept_.empty() ? part_ : kept_;
}

} // namespace trelm::payroll
