// dlopen / dlsym of a TRELM module (see module_loader.h).
#include "call/module_loader.h"

#include <dlfcn.h>

#include <system_error>

namespace trelm::call {
namespace {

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
        std::string why = loader_text();
        dlclose(handle_);
        throw ModuleError("the module " + path.string() + " has no procedure TRELM: " + why);
    }
    trelm_ = reinterpret_cast<Procedure>(symbol);
}

Module::~Module() { dlclose(handle_); }

std::filesystem::path default_module_path() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw ModuleError("cannot find the tool's own directory through /proc/self/exe: " + ec.message());
    return exe.parent_path() / "libtrelm.so";
}

} // namespace trelm::call
