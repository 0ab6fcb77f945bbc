// The control protocol in process, against a live dialog on its own UI thread:
// every request line gets one reply line, "ok..." or "error ...", whatever it
// does to the dialog (a dialog that is closed is opened again) or the device.
#include "control/ControlProtocol.h"
#include "testing/SimControl.h"
#include "user/Input.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "DialogTemplate.h"
#include "FuzzInput.h"

namespace {

INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message != WM_COMMAND) return FALSE;
    if (LOWORD(wParam) == 1002) {
        static bool on = true;
        on = !on;
        SetDlgItemTextW(dialog, 1000, on ? u"WiFi is enabled." : u"WiFi is disabled.");
        SetDlgItemTextW(dialog, 1002, on ? u"Disable" : u"Enable");
    } else {
        EndDialog(dialog, LOWORD(wParam));
    }
    return TRUE;
}

// The template is never destroyed: this thread is still in a dialog when the fuzzer's
// run ends and exit runs the static destructors.
void UiThread() {
    static const std::vector<uint8_t>* const dialog = new std::vector<uint8_t>(fuzz::StatusDialogTemplate());
    for (;;)
        DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(dialog->data()), nullptr, Proc, 0);
}

// A closed dialog opens again at once; a request may come in between and find none.
void WaitForDialog() {
    for (int i = 0; i < 2000 && ce::user::ActiveDialog() == nullptr; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("CE_DISPLAY", "headless", 1);
    std::thread(UiThread).detach();
    WaitForDialog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int lines = 0; start <= text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string reply = ce::control::HandleRequest(text.substr(start, end - start));
        FUZZ_CHECK(reply.find('\n') == std::string::npos, "a reply of more than one line");
        FUZZ_CHECK(reply.rfind("ok", 0) == 0 || reply.rfind("error ", 0) == 0,
                   "a reply neither ok nor error: " + reply);
        start = end + 1;
        WaitForDialog();
    }
    ce::sim::Reset();
    return 0;
}
