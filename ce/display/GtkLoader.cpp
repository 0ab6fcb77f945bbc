#include "display/GtkLoader.h"

#include "display/GtkHost.h"

#include <climits>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

#ifndef CE_GTK_MODULE_INSTALL_DIR
#error "CE_GTK_MODULE_INSTALL_DIR: the directory the module is installed to"
#endif

namespace ce::display {
namespace {

const gtk::Host& TheHost() {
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

std::string ExecutableDir() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    std::string exe(path, static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::vector<std::string> ModuleCandidates() {
    std::vector<std::string> paths;
    std::string dir = ExecutableDir();
    if (!dir.empty()) paths.push_back(dir + "/../lib/ce/" + gtk::kModuleName);
    paths.push_back(std::string(CE_GTK_MODULE_INSTALL_DIR) + "/" + gtk::kModuleName);
    return paths;
}

}  // namespace

bool GtkDisplayBuilt() { return true; }

Display* OpenGtkDisplay(std::string* error) {
    void* module = nullptr;
    std::string tried;
    std::string loadError;
    for (const std::string& path : ModuleCandidates()) {
        if (::access(path.c_str(), F_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        // Never closed: GTK cannot be unloaded.
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) break;
        const char* why = ::dlerror();
        loadError = why != nullptr ? why : path;
    }
    if (module == nullptr) {
        *error = !loadError.empty() ? "cannot load the GTK display: " + loadError
                                    : std::string("the GTK display module is missing (looked for ") +
                                          tried + ")";
        return nullptr;
    }
    auto open = reinterpret_cast<gtk::OpenFunction>(::dlsym(module, gtk::kOpenSymbol));
    if (open == nullptr) {
        *error = std::string("the GTK display module has no ") + gtk::kOpenSymbol;
        return nullptr;
    }
    return open(&TheHost(), error);
}

}  // namespace ce::display
