// The build without GTK (CE_WITH_GTK=OFF).
#include "display/GtkLoader.h"

namespace ce::display {

bool GtkDisplayBuilt() { return false; }

Display* OpenGtkDisplay(std::string* error) {
    *error = "this build has no GTK display (configured with CE_WITH_GTK=OFF)";
    return nullptr;
}

}  // namespace ce::display
