/*
 * Finds a shared module on disk, loads it and returns the address of one symbol in it. The path
 * relative to the executable is tried before the install directory, and the first that loads ends
 * the search. An absent file is only noted, while one that exists but fails to load leaves a
 * reason, which the final message prefers.
 */
#include "base/Module.h"

#include <climits>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace ce {
namespace {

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

std::vector<std::string> ModuleCandidates(const char* name, const char* installDir) {
    std::vector<std::string> paths;
    std::string dir = ExecutableDir();
    if (!dir.empty()) paths.push_back(dir + "/../lib/ce/" + name);
    paths.push_back(std::string(installDir) + "/" + name);
    return paths;
}

}  // namespace

void* LoadModuleEntry(const char* name, const char* installDir, const char* symbol,
                      const char* what, std::string* error) {
    void* module = nullptr;
    std::string tried;
    std::string loadError;
    for (const std::string& path : ModuleCandidates(name, installDir)) {
        if (::access(path.c_str(), F_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        // Never closed: GTK cannot be unloaded, the terminal's exit handler stays, and
        // the device a module makes is the program's until the end.
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) break;
        // dlerror clears its message once read, so it is called a single time and kept.
        const char* why = ::dlerror();
        loadError = why != nullptr ? why : path;
    }
    if (module == nullptr) {
        *error = !loadError.empty()
                     ? std::string("cannot load the ") + what + ": " + loadError
                     : std::string("the ") + what + " module is missing (looked for " + tried + ")";
        return nullptr;
    }
    void* entry = ::dlsym(module, symbol);
    if (entry == nullptr) *error = std::string("the ") + what + " module has no " + symbol;
    return entry;
}

}  // namespace ce
