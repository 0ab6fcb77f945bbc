#include "display/ModuleLoader.h"

#include <climits>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

#ifndef CE_DISPLAY_MODULE_INSTALL_DIR
#error "CE_DISPLAY_MODULE_INSTALL_DIR: the directory the modules are installed to"
#endif

namespace ce::display {
namespace {

std::string ExecutableDir() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    std::string exe(path, static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::vector<std::string> ModuleCandidates(const char* moduleName) {
    std::vector<std::string> paths;
    std::string dir = ExecutableDir();
    if (!dir.empty()) paths.push_back(dir + "/../lib/ce/" + moduleName);
    paths.push_back(std::string(CE_DISPLAY_MODULE_INSTALL_DIR) + "/" + moduleName);
    return paths;
}

}  // namespace

const gtk::Host& TheModuleHost() {
    static const gtk::Host host = [] {
        gtk::Host h;
        h.snapshot = &user::SnapshotWindows;
        h.activeDialog = &user::ActiveDialog;
        h.click = &user::InjectClick;
        h.key = &user::InjectKey;
        h.close = &user::InjectClose;
        h.icon = &user::LookupIcon;
        h.baseUnits = &user::FontBaseUnits;
        return h;
    }();
    return host;
}

void* LoadModuleEntry(const char* moduleName, const char* symbol, const char* what,
                      std::string* error) {
    void* module = nullptr;
    std::string tried;
    std::string loadError;
    for (const std::string& path : ModuleCandidates(moduleName)) {
        if (::access(path.c_str(), F_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        // Never closed: GTK cannot be unloaded, and the terminal's exit handler stays.
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) break;
        const char* why = ::dlerror();
        loadError = why != nullptr ? why : path;
    }
    if (module == nullptr) {
        *error = !loadError.empty() ? std::string("cannot load the ") + what + " display: " + loadError
                                    : std::string("the ") + what + " display module is missing (looked for " +
                                          tried + ")";
        return nullptr;
    }
    void* entry = ::dlsym(module, symbol);
    if (entry == nullptr) *error = std::string("the ") + what + " display module has no " + symbol;
    return entry;
}

}  // namespace ce::display
