// The C run time's start-up: the process's main makes the device and the display
// (a bad CE_DEVICE, profile or CE_DISPLAY ends the process here with exit code 1),
// starts the control socket when CE_CONTROL is set, then calls the program's
// WinMain and exits with its result. The arguments are handed over as one UTF-16
// command line.
#include <windows.h>

#include "base/Text.h"
#include "control/ControlSocket.h"
#include "device/Device.h"
#include "display/Display.h"

#include <cstdio>
#include <cstdlib>
#include <string>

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
        commandLine += ce::text::Utf8ToUtf16(argv[i]);
    }
    int result = WinMain(GetModuleHandleW(nullptr), nullptr, &commandLine[0], SW_SHOW);

    ce::control::StopProcessControl();
    ce::TheDisplay().Shutdown();
    return result;
}
