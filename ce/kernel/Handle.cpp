#include "base/Api.h"
#include "kernel/HandleTable.h"

namespace {

DWORD CloseAnyHandle(HANDLE hObject) {
    if (hObject == ce::CurrentProcessPseudoHandle()) return ERROR_SUCCESS;
    std::shared_ptr<ce::Object> object = ce::HandleTable::Instance().Remove(hObject);
    if (!object) return ERROR_INVALID_HANDLE;
    object->OnHandleClosed();
    return ERROR_SUCCESS;
}

}  // namespace

// Closes any kernel handle, message-queue ends included (as CloseMsgQueue does).
// GetCurrentProcess()'s pseudo-handle closes as a no-op, as in Win32.
extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
    return ce::api::Enter(
        "CloseHandle", FALSE,
        [&](BOOL& result) -> DWORD {
            result = TRUE;
            return CloseAnyHandle(hObject);
        },
        CE_ARGS(ce::trace::Hex(hObject)));
}
