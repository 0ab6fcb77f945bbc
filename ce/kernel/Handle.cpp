#include "base/Fault.h"
#include "base/Trace.h"
#include "kernel/HandleTable.h"

namespace {

BOOL CloseHandleImpl(HANDLE hObject) {
    DWORD e;
    if (ce::fault::Take("CloseHandle", &e)) {
        SetLastError(e);
        return FALSE;
    }
    if (hObject == ce::CurrentProcessPseudoHandle()) return TRUE;
    std::shared_ptr<ce::Object> object = ce::HandleTable::Instance().Remove(hObject);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->OnHandleClosed();
    return TRUE;
}

}  // namespace

// Closes any kernel handle, message-queue ends included (as CloseMsgQueue does).
// GetCurrentProcess()'s pseudo-handle closes as a no-op, as in Win32.
extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
    BOOL result = CloseHandleImpl(hObject);
    CE_TRACE_CALL("CloseHandle", result, !result, ce::trace::Hex(hObject));
    return result;
}
