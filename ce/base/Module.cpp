#include "base/Module.h"

#include <climits>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#ifndef CE_MODULE_INSTALL_DIR
#error "CE_MODULE_INSTALL_DIR: the directory the modules are installed to"
#endif

namespace ce::module {
namespace {

struct Module {
    const char* file;
    const char* symbol;
    const char* what;
    const char* option;
    bool built;  // CE_BUILT_<id>, from the build: 1 where the module's target exists
};

constexpr Module kModules[] = {
#define CE_MODULE_ROW(id, file, symbol, type, what, option) {file, #symbol, what, option, CE_BUILT_##id},
    CE_MODULES(CE_MODULE_ROW)
#undef CE_MODULE_ROW
};

const Module& Of(Id id) { return kModules[static_cast<size_t>(id)]; }

std::string ExecutableDir() {
    char path[PATH_MAX];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    std::string exe(path, static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    // An executable /opt/x/bin/app gives /opt/x/bin, so the first candidate is
    // /opt/x/bin/../lib/ce/NAME.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::vector<std::string> Candidates(const char* file) {
    std::vector<std::string> paths;
    std::string dir = ExecutableDir();
    if (!dir.empty()) paths.push_back(dir + "/../lib/ce/" + file);
    paths.push_back(std::string(CE_MODULE_INSTALL_DIR "/") + file);
    return paths;
}

}  // namespace

bool Built(Id id) { return Of(id).built; }

void* LoadEntry(Id id, std::string* error) {
    const Module& m = Of(id);
    if (!m.built) {
        *error = std::string("this build has no ") + m.what + " (configured with " + m.option + "=OFF)";
        return nullptr;
    }
    void* module = nullptr;
    std::string tried;
    std::string loadError;
    for (const std::string& path : Candidates(m.file)) {
        if (::access(path.c_str(), F_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        // Never closed: GTK cannot be unloaded, the terminal's exit handler stays, and
        // the device a module makes is the program's until the end.
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) break;
        const char* why = ::dlerror();
        loadError = why != nullptr ? why : path;
    }
    if (module == nullptr) {
        *error = !loadError.empty()
                     ? std::string("cannot load the ") + m.what + ": " + loadError
                     : std::string("the ") + m.what + " module is missing (looked for " + tried + ")";
        return nullptr;
    }
    void* entry = ::dlsym(module, m.symbol);
    if (entry == nullptr) *error = std::string("the ") + m.what + " module has no " + m.symbol;
    return entry;
}

}  // namespace ce::module
