// The C run time's start-up: the process's main makes the device and the display
// (a bad CE_DEVICE, profile or CE_DISPLAY ends the process here with exit code 1),
// starts the control socket when CE_CONTROL is set, then calls the program's
// WinMain and exits with its result. The arguments are handed over as one UTF-16
// command line.
#include <windows.h>

#include "control/ControlSocket.h"
#include "device/Device.h"
#include "display/Display.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void AppendUtf8AsUtf16(std::u16string& out, const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        char32_t c = *p;
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) {
            out += u'\uFFFD';
            ++p;
            continue;
        }
        c = extra == 0 ? c : c & (0x3F >> extra);
        ++p;
        int i = 0;
        for (; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) c = (c << 6) | (*p & 0x3F);
        if (i < extra || c > 0x10FFFF) {
            out += u'\uFFFD';
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    ce::TheDevice();
    ce::display::InstallSelection();
    ce::TheDisplay();
    const char* control = std::getenv("CE_CONTROL");
    if (control != nullptr && *control != '\0') {
        std::string error;
        if (!ce::control::StartProcessControl(control, &error)) {
            std::fprintf(stderr, "CE_CONTROL: %s\n", error.c_str());
            return 1;
        }
    }

    std::u16string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += u' ';
        AppendUtf8AsUtf16(commandLine, argv[i]);
    }
    int result = WinMain(GetModuleHandleW(nullptr), nullptr, &commandLine[0], SW_SHOW);

    ce::control::StopProcessControl();
    ce::TheDisplay().Shutdown();
    return result;
}
