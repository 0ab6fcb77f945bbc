#include "user/Display.h"

#include "user/HeadlessDisplay.h"

#include <atomic>

namespace ce {
namespace {

std::atomic<DisplayOpener> g_opener{nullptr};

}  // namespace

void InstallDisplayOpener(DisplayOpener opener) { g_opener.store(opener); }

Display& TheDisplay() {
    static Display* display = [] {
        DisplayOpener opener = g_opener.load();
        return opener != nullptr ? opener() : new HeadlessDisplay;
    }();
    return *display;
}

}  // namespace ce
