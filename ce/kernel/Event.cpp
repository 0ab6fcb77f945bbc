#include "kernel/Event.h"

#include "base/Api.h"
#include "kernel/HandleTable.h"

#include <kfuncs.h>

namespace ce {

void Event::Set() {
    Wakes wakes;
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_signalled = true;
    WakeWaiters(wakes);
}

void Event::Reset() {
    std::lock_guard<std::mutex> guard(DispatcherLock());
    m_signalled = false;
}

void Event::Pulse() {
    Wakes wakes;
    std::lock_guard<std::mutex> guard(DispatcherLock());
    ReleaseWaiters(m_manualReset ? Waiter::kNone : 1, wakes);
    m_signalled = false;
}

}  // namespace ce

using ce::trace::Dec;
using ce::trace::Hex;
using ce::trace::Str;

namespace {

// Makes unnamed events only, and refuses a name before anything is allocated. When the table is
// full, the new Event goes away with its last shared pointer.
DWORD CreateEvent(BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName, HANDLE* handle) {
    if (lpName != nullptr) return ERROR_NOT_SUPPORTED;
    *handle = ce::HandleTable::Instance().Insert(
        std::make_shared<ce::Event>(bManualReset != FALSE, bInitialState != FALSE));
    return *handle != nullptr ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// The shared pointer keeps the event alive through the call even if another thread closes the
// handle meanwhile. The handle is checked first, so a bad handle hides a bad func.
DWORD ModifyEvent(HANDLE hEvent, DWORD func) {
    auto event = ce::LookUp<ce::Event>(hEvent);
    if (!event) return ERROR_INVALID_HANDLE;
    switch (func) {
    case EVENT_SET: event->Set(); return ERROR_SUCCESS;
    case EVENT_RESET: event->Reset(); return ERROR_SUCCESS;
    case EVENT_PULSE: event->Pulse(); return ERROR_SUCCESS;
    default: return ERROR_INVALID_PARAMETER;
    }
}

// The classic names are EventModify calls, as on CE: a fault armed for either
// name fails them. Each is traced under its own name.
BOOL EventCall(const char* function, HANDLE hEvent, DWORD func) {
    return ce::api::Enter(
        function, FALSE,
        [&](BOOL& result) -> DWORD {
            result = TRUE;
            DWORD error;
            if (ce::fault::Take("EventModify", &error)) return error;
            return ModifyEvent(hEvent, func);
        },
        CE_ARGS(Hex(hEvent)));
}

}  // namespace

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCWSTR lpName) {
    return ce::api::Enter(
        "CreateEventW", HANDLE(nullptr),
        [&](HANDLE& result) -> DWORD { return CreateEvent(bManualReset, bInitialState, lpName, &result); },
        CE_ARGS(Hex(lpEventAttributes), Dec(bManualReset), Dec(bInitialState), Str(lpName)));
}

extern "C" BOOL WINAPI EventModify(HANDLE hEvent, DWORD func) {
    return ce::api::Enter(
        "EventModify", FALSE,
        [&](BOOL& result) -> DWORD {
            result = TRUE;
            return ModifyEvent(hEvent, func);
        },
        CE_ARGS(Hex(hEvent), Hex(func)));
}

extern "C" BOOL WINAPI SetEvent(HANDLE hEvent) { return EventCall("SetEvent", hEvent, EVENT_SET); }
extern "C" BOOL WINAPI ResetEvent(HANDLE hEvent) { return EventCall("ResetEvent", hEvent, EVENT_RESET); }
extern "C" BOOL WINAPI PulseEvent(HANDLE hEvent) { return EventCall("PulseEvent", hEvent, EVENT_PULSE); }
