/*
 * Finds the module's entry function and calls it with the host table; if loading fails, the
 * loader's error stands.
 */
#include "display/GtkLoader.h"

#include "display/GtkHost.h"
#include "display/ModuleLoader.h"

namespace ce::display {

bool GtkDisplayBuilt() { return true; }

Display* OpenGtkDisplay(std::string* error) {
    auto open = reinterpret_cast<gtk::OpenFunction>(
        LoadModuleEntry(gtk::kModuleName, gtk::kOpenSymbol, "GTK", error));
    return open != nullptr ? open(&TheModuleHost(), error) : nullptr;
}

}  // namespace ce::display
