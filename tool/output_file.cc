#include "tool/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <unistd.h>

#include "base/error.h"
#include "payroll/trace_file.h"

namespace trelm::tool {

namespace {

// " (why)" for the errno a failed write left, or "" when it left none.
std::string why(int error) { return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string(); }

} // namespace

OutputFile::OutputFile(const std::string& path, std::string what) : path_(path == "-" ? "" : path), what_(std::move(what)) {
    if (path_.empty()) return;
    if (std::string problem = payroll::output_path_problem(path_); !problem.empty()) throw base::Error(base::ErrorKind::bad_input, problem);
    target_ = payroll::replaced_file(path_);
    // The part file is made afresh under a name nobody can foresee, so no file or link planted
    // beside the output is ever written through; the stream then opens that very file.
    const int fd = payroll::make_part_file(target_, part_);
    if (fd < 0) {
        part_.clear();
        throw base::Error(base::ErrorKind::bad_input, path_ + ": cannot write the file: " + std::strerror(errno));
    }
    ::close(fd);
    file_.open(part_, std::ios::binary | std::ios::trunc);
    if (!file_) throw base::Error(base::ErrorKind::bad_input, path_ + ": cannot write the file: " + std::strerror(errno));
}

OutputFile::~OutputFile() {
    if (!part_.empty()) std::remove(part_.c_str());
}

std::ostream& OutputFile::stream() { return path_.empty() ? std::cout : file_; }

void OutputFile::finish() {
    errno = 0;
    if (path_.empty()) {
        std::cout.flush();
        if (!std::cout || std::fflush(stdout) != 0 || std::ferror(stdout))
            throw base::Error(base::ErrorKind::io, what_ + " could not be written to standard output" + why(errno) + "; it is lost");
        return;
    }
    file_.close();
    if (!file_)
        throw base::Error(base::ErrorKind::io,
                          what_ + " could not be written to " + path_ + why(errno) + "; " + path_ + " is left as it was");
    if (std::rename(part_.c_str(), target_.c_str()) != 0)
        throw base::Error(base::ErrorKind::io, path_ + ": cannot put the file in place: " + std::strerror(errno));
    part_.clear();
}

} // namespace trelm::tool
