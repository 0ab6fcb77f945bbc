#include "display/ModuleLoader.h"

#include "base/Module.h"
#include "base/SignalExit.h"

#ifndef CE_DISPLAY_MODULE_INSTALL_DIR
#error "CE_DISPLAY_MODULE_INSTALL_DIR: the directory the modules are installed to"
#endif

// A program that has a desktop entry defines this (the build adds it), naming the
// entry; others do not, and the weak reference is null.
extern "C" const char* ce_application_id() __attribute__((weak));

namespace ce::display {

const gtk::Host& TheModuleHost() {
    static const gtk::Host host = [] {
        gtk::Host h;
        h.snapshot = &user::SnapshotWindows;
        h.activeDialog = &user::ActiveDialog;
        h.click = &user::InjectClick;
        h.key = &user::InjectKey;
        h.keyDown = &user::InjectKeyDown;
        h.keyUp = &user::InjectKeyUp;
        h.close = &user::InjectClose;
        h.icon = &user::LookupIcon;
        h.baseUnits = &user::FontBaseUnits;
        h.endingBySignal = &signal_exit::RemoveNow;
        h.appId = ce_application_id != nullptr ? ce_application_id() : nullptr;
        return h;
    }();
    return host;
}

void* LoadModuleEntry(const char* moduleName, const char* symbol, const char* what,
                      std::string* error) {
    const std::string display = std::string(what) + " display";
    // Without the ce:: qualifier the name would find this wrapper instead.
    return ce::LoadModuleEntry(moduleName, CE_DISPLAY_MODULE_INSTALL_DIR, symbol, display.c_str(), error);
}

}  // namespace ce::display
