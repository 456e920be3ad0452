// Loading a TRELM module (libtrelm.so) as a payroll host does: dlopen with RTLD_NOW and
// RTLD_LOCAL, then the one procedure TRELM looked up by name.
//
// The host libraries the module binds to (libvasdor.so, libbrantel.so) must already be loaded
// in the process, as they are in every program that links them; the module then shares their
// globals and sessions with the caller. Any thread may load a module; calling TRELM follows
// the contract of host/module.h.
#ifndef TRELM_CALL_MODULE_LOADER_H
#define TRELM_CALL_MODULE_LOADER_H

#include <filesystem>
#include <stdexcept>
#include <string>

namespace trelm::call {

// A module that could not be loaded; the message carries the path and the loader's own text.
class ModuleError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A loaded module; unloads it when destroyed.
class Module {
  public:
    using Procedure = void (*)();

    // Loads the library at path and looks up TRELM; throws ModuleError on either failure.
    explicit Module(const std::filesystem::path& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Calls TRELM once.
    void call() const { trelm_(); }
    const std::filesystem::path& path() const { return path_; }
    // The file loaded, every link followed (an installed module: .../lib/libtrelm.so.0.1.0).
    const std::filesystem::path& file() const { return file_; }
    // The version that file's name carries ("0.1.0" for libtrelm.so.0.1.0); "" when none.
    std::string version() const;

  private:
    std::filesystem::path path_;
    std::filesystem::path file_;
    void* handle_ = nullptr;
    Procedure trelm_ = nullptr;
};

// The module by its soname (libtrelm.so.0) beside the running executable (found through
// /proc/self/exe), as in the build tree, or else in the library folder of the tree the
// executable is installed in (bin/../lib). When neither holds it, the path beside the
// executable, so that loading it names where it was looked for. Throws ModuleError when the
// executable's directory cannot be found.
std::filesystem::path default_module_path();

} // namespace trelm::call

#endif // TRELM_CALL_MODULE_LOADER_H
