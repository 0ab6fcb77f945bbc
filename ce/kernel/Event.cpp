#include "kernel/Event.h"

#include "base/Fault.h"
#include "base/Trace.h"
#include "kernel/HandleTable.h"

#include <kfuncs.h>

namespace ce {

void Event::Set() {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_signalled = true;
    WakeWaiters();
}

void Event::Reset() {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_signalled = false;
}

void Event::Pulse() {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    ReleaseWaiters(m_manualReset ? Waiter::kNone : 1);
    m_signalled = false;
}

}  // namespace ce

using ce::trace::Dec;
using ce::trace::Hex;
using ce::trace::Str;

namespace {

HANDLE CreateEventImpl(BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    DWORD e;
    if (ce::fault::Take("CreateEventW", &e)) {
        SetLastError(e);
        return nullptr;
    }
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    HANDLE handle = ce::HandleTable::Instance().Insert(
        std::make_shared<ce::Event>(bManualReset != FALSE, bInitialState != FALSE));
    if (handle == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return handle;
}

BOOL EventModifyImpl(HANDLE hEvent, DWORD func) {
    DWORD e;
    if (ce::fault::Take("EventModify", &e)) {
        SetLastError(e);
        return FALSE;
    }
    auto event = ce::LookUp<ce::Event>(hEvent, ce::ObjectType::Event);
    if (!event) return FALSE;
    switch (func) {
    case EVENT_SET: event->Set(); return TRUE;
    case EVENT_RESET: event->Reset(); return TRUE;
    case EVENT_PULSE: event->Pulse(); return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

}  // namespace

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCWSTR lpName) {
    HANDLE result = CreateEventImpl(bManualReset, bInitialState, lpName);
    CE_TRACE_CALL("CreateEventW", ce::trace::Raw(result), result == nullptr, Hex(lpEventAttributes),
                  Dec(bManualReset), Dec(bInitialState), Str(lpName));
    return result;
}

extern "C" BOOL WINAPI EventModify(HANDLE hEvent, DWORD func) {
    BOOL result = EventModifyImpl(hEvent, func);
    CE_TRACE_CALL("EventModify", result, !result, Hex(hEvent), Hex(func));
    return result;
}

// The classic names are EventModify calls, as on CE: a fault armed for either
// name fails them. Each is traced under its own name.
#define CE_EVENT_SHORTHAND(Name, func)                \
    extern "C" BOOL WINAPI Name(HANDLE hEvent) {     \
        BOOL result = FALSE;                         \
        DWORD e;                                     \
        if (ce::fault::Take(#Name, &e))              \
            SetLastError(e);                         \
        else                                         \
            result = EventModifyImpl(hEvent, func);  \
        CE_TRACE_CALL(#Name, result, !result, Hex(hEvent)); \
        return result;                               \
    }
CE_EVENT_SHORTHAND(SetEvent, EVENT_SET)
CE_EVENT_SHORTHAND(ResetEvent, EVENT_RESET)
CE_EVENT_SHORTHAND(PulseEvent, EVENT_PULSE)
