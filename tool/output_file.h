// Where a command writes what it prints: standard output, or a file named by --output ("-"
// is standard output as well). A file is written beside its place, in a part file of its own,
// and put there only once the whole output is written, so a failed command never leaves half
// a file; a symbolic link to a regular file keeps pointing at the file, which is replaced.
//
// Threads: one command's output on its thread.
#ifndef TRELM_TOOL_OUTPUT_FILE_H
#define TRELM_TOOL_OUTPUT_FILE_H

#include <fstream>
#include <ostream>
#include <string>

namespace trelm::tool {

class OutputFile {
  public:
    // path "" or "-": standard output. what names the output in messages ("the list of runs").
    // Throws a bad-input error when the file cannot be made.
    explicit OutputFile(const std::string& path, std::string what = "the output");
    // Removes the unfinished file when finish() was not reached.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream();
    // Flushes and puts the file in place; throws an I/O error naming what was lost and why when
    // the output could not be written whole (the file is then left as it was).
    void finish();

  private:
    std::string path_; // "" for standard output
    std::string what_;
    std::string target_; // the file put in place: path_, or the file a link at path_ names
    std::string part_;   // where the output is written until finish()
    std::ofstream file_;
};

} // namespace trelm::tool

#endif // TRELM_TOOL_OUTPUT_FILE_H
