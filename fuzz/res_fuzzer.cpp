// .res images as the module's resources: every resource found, loaded and read
// to its last byte; icon groups built by LoadImageW at several sizes; dialogs run
// (and ended at once) from their templates, as the kit's DoModal runs them.
#include "testing/CeTest.h"
#include "user/Icon.h"
#include "user/Input.h"
#include "loader/ExecutableModule.h"
#include "loader/Resource.h"

#include <windows.h>

#include "FuzzInput.h"

namespace {

// Ending the dialog while it is still being initialised makes the run return 9, a value that can't
// be mistaken for the -1 of a failed run. Every other message gets FALSE, which leaves it to the
// default handling.
INT_PTR CALLBACK EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) EndDialog(dialog, 9);
    return message == WM_INITDIALOG;
}

// An ordinal travels in the pointer value itself; a name is borrowed from id, so the result must
// not outlive the entry it came from.
LPCWSTR Argument(const ce::loader::ResourceId& id) {
    return id.isOrdinal ? MAKEINTRESOURCEW(id.ordinal) : id.name.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ce::loader::SetModuleResourcesForTest(data, size);
    ce::loader::ModuleResourceView view = ce::loader::ModuleResources();
    // The baselines are taken once the resources are set and before the first one is used, so the
    // checks after the loop count only what the loop left behind.
    const size_t handles = ce::test::LiveHandleCount();
    const size_t icons = ce::user::LiveIconCount();
    const size_t windows = ce::user::SnapshotWindows().size();
    // Being volatile keeps the compiler from dropping the byte reads below; the total itself is
    // not used.
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < view.table->Count(); ++i) {
        const ce::loader::ResourceEntry* e = view.table->At(static_cast<int>(i));
        LPCWSTR type = Argument(e->type), name = Argument(e->name);
        HRSRC found = FindResourceW(nullptr, name, type);
        if (found == nullptr) continue;  // another language of the same name came first
        const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
        DWORD length = SizeofResource(nullptr, found);
        FUZZ_CHECK(bytes != nullptr, "a resource found does not load");
        for (DWORD k = 0; k < length; ++k) sum = sum + bytes[k];
        if (e->type.isOrdinal && e->type.ordinal == 14) {  // RT_GROUP_ICON
            // Side 0 without LR_DEFAULTSIZE asks for the image's own size. A null icon is
            // accepted, since arbitrary image data may be refused.
            for (int side : {0, 16, 32, 45}) {
                HANDLE icon = LoadImageW(nullptr, name, IMAGE_ICON, side, side, 0);
                if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
            }
        } else if (e->type.isOrdinal && e->type.ordinal == 5) {  // RT_DIALOG
            // A marker value: if the run returns -1 and this is still the last error, the failure
            // set none.
            SetLastError(0xdeadbeef);
            INT_PTR r = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes), nullptr,
                                                EndAtOnce, 0);
            FUZZ_CHECK(r == 9 || (r == -1 && GetLastError() != 0xdeadbeef),
                       "a dialog neither ran nor failed with an error");
            if (length == 0)
                FUZZ_CHECK(r == -1 && GetLastError() == ERROR_INVALID_DATA,
                           "a 0-byte template did not fail with ERROR_INVALID_DATA");
        }
    }
    FUZZ_CHECK(ce::test::LiveHandleCount() == handles, "a handle is left");
    FUZZ_CHECK(ce::user::LiveIconCount() == icons, "an icon is left");
    FUZZ_CHECK(ce::user::SnapshotWindows().size() == windows, "a window is left");
    // Messages still queued on this thread would otherwise carry over into the next input's run.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    return 0;
}
