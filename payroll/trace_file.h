// Where the trace lines of a run go (`trelm run --trace PATH`): one line per trace record,
// without the spaces that pad it.
//
// The lines go first to a file of their own, the part file, and reach PATH only once the run
// has landed (publish): a run that fails or is stopped leaves PATH as it was and removes its
// part file. PATH may be a regular file (or a symbolic link to one, whose target is replaced),
// or a path where nothing is yet; the part file sits beside it, so that putting it in place is
// one atomic rename. PATH "-" is standard output: the lines wait in a part file in the
// temporary directory and are copied out once the run has landed. Any other kind of path (a
// directory, a device, a FIFO, a socket, a link to one of those or to nothing) is bad input,
// refused before the run starts.
//
// Threads: one TraceFile per run, used by the run's thread.
#ifndef TRELM_PAYROLL_TRACE_FILE_H
#define TRELM_PAYROLL_TRACE_FILE_H

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace trelm::payroll {

class TraceFile {
  public:
    // The PATH that means standard output.
    static constexpr std::string_view kStandardOutput = "-";

    // path "": the lines are counted, not kept. Otherwise makes the part file; throws
    // a bad-input error naming path when it is no kind of path a trace may replace or the part file
    // cannot be made there.
    explicit TraceFile(const std::string& path);
    // Removes the part file unless the lines were published or kept.
    ~TraceFile();
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // Writes one trace record (its padding removed) and counts it; false with error set when
    // the part file cannot take it.
    bool write(std::string_view record, std::string& error);
    // Trace records given to write (kept or not).
    std::int64_t lines() const { return lines_; }
    // Whether the lines are kept (a path was given).
    bool kept() const { return !path_.empty(); }

    // Ends the writing (every line on disk); throws base::Error when the part file cannot be
    // completed.
    void close();
    // Once the run has landed: puts the lines in place of the path (or copies them to
    // standard_output for "-"). Never throws; answers "" when done, or what went wrong, and
    // then the lines stay in the part file (location()).
    std::string publish(std::ostream& standard_output);
    // Leaves the part file where it is (the run may have landed); location() names it.
    void keep();
    // Where the lines are: the path once published ("-" for standard output), else the part
    // file; "" when they are not kept.
    std::string location() const;

  private:
    std::string path_;   // as given
    std::string target_; // the file the trace replaces (a link's target); "" for "-"
    std::string part_;   // the part file; "" once published or kept
    std::string kept_;   // the part file that keep() or a failed publish left in place
    std::FILE* out_ = nullptr;
    std::int64_t lines_ = 0;
    bool published_ = false;
};

// Why path cannot take a run's trace or a command's output, or "" when it can (a regular
// file, a link to one, a path where nothing is yet, or "-"): what a file that replaces path
// must never replace (a directory, a device such as /dev/full, a FIFO, a socket, a link to one
// of those or to nothing).
std::string output_path_problem(const std::string& path);

// The file that output written in place of path replaces: path itself, or the file that the
// symbolic link at path names (the link stays).
std::string replaced_file(const std::string& path);

// Makes a new, empty file of a name nobody can foresee beside target ("TARGET.XXXXXX.part"),
// never an existing file nor a link, with the permissions of any new file of the user; answers
// its open descriptor and sets part to its name, or -1 with errno set when it cannot be made.
int make_part_file(const std::string& target, std::string& part);

} // namespace trelm::payroll

#endif // TRELM_PAYROLL_TRACE_FILE_H
