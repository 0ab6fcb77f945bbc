// Dialog templates: parsed, then run by DialogBoxIndirectParamW over an owner,
// with keys posted to the dialog. Whatever the template, the run ends, leaves no
// window and no handle behind, and gives the owner its input back.
#include "testing/CeTest.h"
#include "user/DlgTemplate.h"
#include "user/Input.h"

#include <windows.h>

#include <cstring>

#include "FuzzInput.h"

namespace {

const UINT kEnd = WM_USER + 1;
const WPARAM kKeys[] = {VK_TAB, VK_SPACE, VK_RETURN, VK_ESCAPE, 'A'};

std::vector<uint8_t> g_keys;

INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        for (uint8_t k : g_keys) {
            WPARAM key = kKeys[k % (sizeof kKeys / sizeof kKeys[0])];
            PostMessageW(dialog, k & 0x80 ? WM_KEYUP : WM_KEYDOWN, key, 0);
        }
        PostMessageW(dialog, kEnd, 0, 0);  // after every key
        return TRUE;
    case WM_COMMAND: EndDialog(dialog, LOWORD(wParam)); return TRUE;
    case kEnd: EndDialog(dialog, 77); return TRUE;
    default: return FALSE;
    }
}

HWND Owner() {
    static HWND owner = CreateWindowExW(0, u"STATIC", u"owner", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                                        nullptr, nullptr);
    return owner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    g_keys = in.Bytes(in.Number(7));
    const bool owned = in.Byte() & 1;
    // An exact-size copy, registered: a read past the template shows under ASan.
    std::vector<uint8_t> bytes = in.Rest();
    uint8_t* block = new uint8_t[bytes.size()];
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    ce::user::RegisterDataExtent(block, bytes.size());

    ce::user::DialogTemplate parsed;
    const bool valid = ce::user::ParseDialogTemplate(block, bytes.size(), &parsed);

    // A dialog of a class of its own is only a dialog if that class's procedure
    // passes on to DefDlgProcW; with a control's class it would never end.
    if (valid && !parsed.windowClass.Empty()) {
        ce::user::UnregisterDataExtent(block);
        delete[] block;
        return 0;
    }
    HWND owner = Owner();
    const size_t windows = ce::user::SnapshotWindows().size();
    const size_t handles = ce::test::LiveHandleCount();
    SetLastError(0xdeadbeef);
    INT_PTR result = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(block),
                                             owned ? owner : nullptr, Proc, 0);
    DWORD error = GetLastError();
    if (!valid) {
        FUZZ_CHECK(result == -1 && error == ERROR_INVALID_DATA, "a template the parser refuses was run");
    }
    FUZZ_CHECK(result != -1 || error != 0xdeadbeef, "failed without a last error");
    FUZZ_CHECK(ce::user::SnapshotWindows().size() == windows, "a window is left");
    FUZZ_CHECK(ce::test::LiveHandleCount() == handles, "a handle is left");
    FUZZ_CHECK(IsWindowEnabled(owner), "the owner is left disabled");
    FUZZ_CHECK(ce::user::ActiveDialog() == nullptr, "a dialog is still active");

    // Drain anything posted to a window that is gone.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    ce::user::UnregisterDataExtent(block);
    delete[] block;
    return 0;
}
