#include "tool/distinct_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "base/error.h"
#include "db/pg_target.h"

namespace trelm::tool {
namespace {

// Where a file is: its device and inode when it exists; else its folder's device and inode
// and its name there, where it would be made.
struct Place {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool folder_known = false;
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
    std::string name;
};

Place place_of(const std::string& path) {
    Place place;
    std::filesystem::path named = path;
    struct stat entry {};
    if (::stat(path.c_str(), &entry) == 0) {
        place.exists = true;
        place.device = entry.st_dev;
        place.inode = entry.st_ino;
        return place;
    }
    std::filesystem::path folder = named.parent_path();
    if (folder.empty()) folder = ".";
    struct stat folder_entry {};
    if (::stat(folder.c_str(), &folder_entry) != 0) return place; // no such folder: nothing can be made there, nor be there
    place.folder_known = true;
    place.folder_device = folder_entry.st_dev;
    place.folder_inode = folder_entry.st_ino;
    place.name = named.filename().string();
    return place;
}

bool same_place(const Place& a, const Place& b) {
    if (a.exists || b.exists) return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
    return a.folder_known && b.folder_known && a.folder_device == b.folder_device && a.folder_inode == b.folder_inode && a.name == b.name;
}

// A file the command uses, as a message names it.
struct Known {
    std::string what; // "the database o.db", "--output o.db"
    Place place;
};

// The database file and its companions, beside the path given and, for a link, beside the
// file it names (where SQLite makes them).
void add_database(const std::string& database, std::vector<Known>& known) {
    if (database.empty() || db::is_postgres_target(database)) return;
    std::vector<std::string> names = {database};
    char resolved[PATH_MAX];
    if (realpath(database.c_str(), resolved) != nullptr && database != resolved) names.emplace_back(resolved);
    known.push_back({"the database " + database, place_of(database)});
    for (const std::string& name : names) {
        known.push_back({"the write-ahead log of the database " + database + " (" + name + "-wal)", place_of(name + "-wal")});
        known.push_back({"the shared-memory index of the database " + database + " (" + name + "-shm)", place_of(name + "-shm")});
        known.push_back({"the rollback journal of the database " + database + " (" + name + "-journal)", place_of(name + "-journal")});
    }
}

} // namespace

void check_files_apart(const CommandFiles& files) {
    std::vector<Known> known; // what no output may be
    add_database(files.database, known);
    for (const NamedFile& input : files.inputs)
        if (!input.path.empty() && input.path != "-")
            known.push_back({input.option + " " + input.path + ", which this command reads", place_of(input.path)});

    std::vector<Known> outputs;
    for (const NamedFile& output : files.outputs)
        if (!output.path.empty() && output.path != "-") outputs.push_back({output.option + " " + output.path, place_of(output.path)});
    struct stat standard_output {};
    if (fstat(STDOUT_FILENO, &standard_output) == 0 && S_ISREG(standard_output.st_mode)) {
        Place place;
        place.exists = true;
        place.device = standard_output.st_dev;
        place.inode = standard_output.st_ino;
        outputs.push_back({"standard output", place});
    }

    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (const Known& other : known)
            if (same_place(outputs[i].place, other.place))
                throw base::Error(base::ErrorKind::bad_input, outputs[i].what + " is " + other.what + "; give another file");
        for (std::size_t j = 0; j < i; ++j)
            if (same_place(outputs[i].place, outputs[j].place))
                throw base::Error(base::ErrorKind::bad_input,
                                  outputs[j].what + " and " + outputs[i].what + " are the same file; give another file for one of them");
    }
}

} // namespace trelm::tool
