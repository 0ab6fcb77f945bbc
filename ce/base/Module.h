// The layer's optional modules (its GTK and terminal displays, the linux device),
// dlopen()ed only when chosen or probed, so a program that does not choose one never
// maps its libraries. A module links none of the layer: it gets what it needs through
// its entry point's arguments. Internal.
//
// Where modules are looked for: first next to the executable's layer,
// EXE_DIR/../lib/ce/FILE (where the build tree and an installed tree put them, so a
// build tree runs its own), then in the directory this layer was configured to
// install them to (CMAKE_INSTALL_FULL_LIBDIR/ce).
#pragma once

#include <string>

namespace ce {

class Display;
class Device;
namespace display {
struct ModuleHost;
}

namespace module {

// The entry points' types. Both sides are built from one tree with one compiler, so
// C++ types cross.
// Opens the display, or null with *error set; the host table outlives the display.
using DisplayEntry = Display*(const display::ModuleHost* host, std::string* error);
// This machine's device, owned by the caller, or null with *error set.
using DeviceEntry = Device*(std::string* error);

}  // namespace module
}  // namespace ce

// The modules: the table's name, the file, the one function it exports (extern "C",
// by this name) and that function's type, what a line calls the module, and the
// option that builds it.
#define CE_MODULES(X)                                                                                        \
    X(GtkDisplay, "ce-display-gtk.so", ce_gtk_display_open, DisplayEntry, "GTK display", "CE_WITH_GTK")      \
    X(TerminalDisplay, "ce-display-terminal.so", ce_terminal_display_open, DisplayEntry, "terminal display", \
      "CE_WITH_TERMINAL")                                                                                    \
    X(LinuxDevice, "ce-device-linux.so", ce_linux_device_open, DeviceEntry, "linux device",                  \
      "CE_WITH_LINUX_DEVICE")

// Each entry point, declared here for the layer and its module alike.
#define CE_MODULE_DECLARE(id, file, symbol, type, what, option) \
    extern "C" __attribute__((visibility("default"))) ::ce::module::type symbol;
CE_MODULES(CE_MODULE_DECLARE)
#undef CE_MODULE_DECLARE

// Begins a module's definition of its entry point, by its table's symbol; the
// parameter list follows. One whose parameters differ from the table's type conflicts
// with the declaration above, and a symbol not in the table is undeclared: neither
// compiles.
//   CE_MODULE_ENTRY(ce_linux_device_open)(std::string* error) { ... }
#define CE_MODULE_ENTRY(symbol) \
    extern "C" __attribute__((visibility("default"))) ::ce::module::EntryResult<decltype(symbol)>::Type symbol

namespace ce::module {

enum class Id {
#define CE_MODULE_ID(id, file, symbol, type, what, option) id,
    CE_MODULES(CE_MODULE_ID)
#undef CE_MODULE_ID
};

template <Id>
struct Entry;
#define CE_MODULE_ENTRY_TYPE(id, file, symbol, entry, what, option) \
    template <>                                                     \
    struct Entry<Id::id> {                                          \
        using Type = entry;                                         \
    };
CE_MODULES(CE_MODULE_ENTRY_TYPE)
#undef CE_MODULE_ENTRY_TYPE

template <typename Function>
struct EntryResult;
template <typename Result, typename... Args>
struct EntryResult<Result(Args...)> {
    using Type = Result;
};

// False where this build has no such module (its option off).
bool Built(Id id);

// Loads the module (never unloaded: what it makes lives to the end of the process)
// and returns its entry point, or null with *error set to one line naming the module.
void* LoadEntry(Id id, std::string* error);

template <Id id>
typename Entry<id>::Type* Load(std::string* error) {
    return reinterpret_cast<typename Entry<id>::Type*>(LoadEntry(id, error));
}

}  // namespace ce::module
