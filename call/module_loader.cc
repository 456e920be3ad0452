// dlopen / dlsym of a TRELM module (see module_loader.h).
#include "call/module_loader.h"

#include <dlfcn.h>

#include <string_view>
#include <system_error>

// Set by the build (cmake/TrelmInstall.cmake) from the project's version and install layout.
#if !defined(TRELM_MODULE_FILE) || !defined(TRELM_LIBDIR_FROM_BINDIR)
#error "TRELM_MODULE_FILE and TRELM_LIBDIR_FROM_BINDIR come from the build"
#endif

namespace trelm::call {
namespace {

// dlerror returns null when no error is pending and forgets its text once read, so call this once
// per failure.
std::string loader_text() {
    const char* text = dlerror();
    return text ? text : "no reason given";
}

} // namespace

Module::Module(const std::filesystem::path& path) : path_(path) {
    dlerror(); // clear any earlier text, so the one read below belongs to this load
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw ModuleError("cannot load the module " + path.string() + ": " + loader_text());
    void* symbol = dlsym(handle_, "TRELM");
    if (!symbol) {
        // The text is taken before dlclose, which may replace it. The handle is closed by hand
        // because a constructor that throws never reaches the destructor.
        std::string why = loader_text();
        dlclose(handle_);
        throw ModuleError("the module " + path.string() + " has no procedure TRELM: " + why);
    }
    trelm_ = reinterpret_cast<Procedure>(symbol);
    std::error_code ec;
    file_ = std::filesystem::canonical(path, ec);
    // A bare file name is searched for by dlopen but resolved against the working directory by
    // canonical, so this can fail after a good load; the path as given then stands in.
    if (ec) file_ = path;
}

std::string Module::version() const {
    constexpr std::string_view stem = "libtrelm.so.";
    const std::string name = file_.filename().string();
    // The stem ends in a dot, so plain "libtrelm.so" gives "".
    return name.starts_with(stem) ? name.substr(stem.size()) : std::string();
}

Module::~Module() { dlclose(handle_); }

std::filesystem::path default_module_path() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw ModuleError("cannot find the tool's own directory through /proc/self/exe: " + ec.message());
    const std::filesystem::path beside = exe.parent_path() / TRELM_MODULE_FILE;
    const std::filesystem::path installed = exe.parent_path() / TRELM_LIBDIR_FROM_BINDIR / TRELM_MODULE_FILE;
    // With the error code passed, a failed lookup counts as absent instead of throwing. The copy
    // beside the executable wins when both exist.
    if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) return installed.lexically_normal();
    return beside;
}

} // namespace trelm::call
