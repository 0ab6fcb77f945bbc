// GetModuleHandleW and the executable's embedded resources.
#include "loader/ExecutableModule.h"

#include <cstring>
#include <mutex>

#include "base/Api.h"

// Defined by the source ce_add_resources generates, when the executable has
// resources. Weak: static libraries cannot register anything, and a program
// without a resource script still links.
extern "C" {
extern const unsigned char ce_module_resources[] __attribute__((weak));
extern const unsigned long ce_module_resources_size __attribute__((weak));
}

namespace ce::loader {

namespace {

// Where Windows CE loads executables; any fixed non-null value would do.
const uintptr_t kExecutableBase = 0x00010000;

struct ModuleState {
    std::mutex mutex;
    ModuleResourceView view;
    unsigned generations = 0;
};

ModuleState& State() {
    static ModuleState* state = new ModuleState;  // outlives exit-time destructors
    return *state;
}

std::shared_ptr<const ResourceTable> EmbeddedTable() {
    const BYTE* image = ce_module_resources;
    size_t size = image ? static_cast<size_t>(ce_module_resources_size) : 0;
    return std::make_shared<const ResourceTable>(image, size);
}

}  // namespace

HMODULE ExecutableModule() { return reinterpret_cast<HMODULE>(kExecutableBase); }

bool IsExecutableModule(HMODULE module) { return module == nullptr || module == ExecutableModule(); }

ModuleResourceView ModuleResources() {
    ModuleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.view.table) {
        s.view.table = EmbeddedTable();
        s.view.generation = ++s.generations;
    }
    return s.view;
}

void SetModuleResourcesForTest(const void* image, size_t size) {
    std::shared_ptr<const ResourceTable> table;
    if (image) {
        const BYTE* bytes = static_cast<const BYTE*>(image);
        std::vector<BYTE> copy(bytes, bytes + size);
        const BYTE* data = copy.data();
        // A zero-length image is damaged, not absent: give the table a non-null pointer.
        static const BYTE kEmpty = 0;
        table = std::make_shared<const ResourceTable>(size ? data : &kEmpty, size, std::move(copy));
    } else {
        table = EmbeddedTable();
    }
    ModuleState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.view.table = std::move(table);
    s.view.generation = ++s.generations;
}

}  // namespace ce::loader

extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    return ce::api::Enter(
        "GetModuleHandleW", HMODULE(nullptr),
        [&](HMODULE& result) -> DWORD {
            if (lpModuleName) return ERROR_MOD_NOT_FOUND;
            result = ce::loader::ExecutableModule();
            return ERROR_SUCCESS;
        },
        CE_ARGS(ce::trace::Str(lpModuleName)));
}
