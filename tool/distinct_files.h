// The files one command reads and writes kept apart: no output of a command may be its
// database or one of the database's companion files, one of its inputs, or another of its
// outputs, for a file that replaces an output would replace that one too (`trelm export --db
// o.db --output o.db` would leave CSV text where every run was).
//
// Files are told apart by what they are, not by how they are named: by device and inode when
// they exist (so ./o.db, a symbolic link to o.db and a hard link of it are o.db), and by their
// folder's device and inode and their name when they do not yet (so o.db-wal is the database's
// write-ahead log before SQLite has made it). Standard output counts as an output when it is a
// regular file (`trelm runs --db o.db >> o.db`).
//
// Threads: one command's files, on its thread.
#ifndef TRELM_TOOL_DISTINCT_FILES_H
#define TRELM_TOOL_DISTINCT_FILES_H

#include <string>
#include <vector>

namespace trelm::tool {

// A file as the command line names it: the option that names it ("--output") and its path.
struct NamedFile {
    std::string option;
    std::string path;
};

struct CommandFiles {
    // The --db target: an SQLite file (with its companions -wal, -shm and -journal), or a
    // PostgreSQL target, which names no file; "" for none.
    std::string database;
    // The files the command reads (the module it loads, a case file).
    std::vector<NamedFile> inputs;
    // The files it writes; a path "" or "-" (standard output) is left out.
    std::vector<NamedFile> outputs;
};

// Throws a base::Error of kind bad_input naming both when an output is the database or one of its companion
// files, an input, or another output; standard output counts as an output when it is a
// regular file. Call before anything is written.
void check_files_apart(const CommandFiles& files);

} // namespace trelm::tool

#endif // TRELM_TOOL_DISTINCT_FILES_H
