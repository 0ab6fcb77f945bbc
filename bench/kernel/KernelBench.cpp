// Kernel costs: handle churn, an event round trip between two threads, and a
// message through a queue. Prints nanoseconds per operation; asserts nothing.
#include <windows.h>
#include <msgqueue.h>

#include <chrono>
#include <cstdio>

namespace {

template <class Body>
void Measure(const char* name, unsigned count, Body body) {
    auto start = std::chrono::steady_clock::now();
    body(count);
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    std::printf("%-28s %10.0f ns/op  (%u ops)\n", name, took.count() / count, count);
}

HANDLE g_ping, g_pong;

DWORD WINAPI Partner(LPVOID parameter) {
    unsigned rounds = *static_cast<unsigned*>(parameter);
    for (unsigned i = 0; i < rounds; ++i) {
        WaitForSingleObject(g_ping, INFINITE);
        SetEvent(g_pong);
    }
    return 0;
}

}  // namespace

int main() {
    Measure("CreateEventW + CloseHandle", 200000, [](unsigned n) {
        for (unsigned i = 0; i < n; ++i) CloseHandle(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    });
    Measure("event round trip", 50000, [](unsigned n) {
        g_ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        g_pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE partner = CreateThread(nullptr, 0, Partner, &n, 0, nullptr);
        for (unsigned i = 0; i < n; ++i) {
            SetEvent(g_ping);
            WaitForSingleObject(g_pong, INFINITE);
        }
        WaitForSingleObject(partner, INFINITE);
        CloseHandle(partner);
        CloseHandle(g_ping);
        CloseHandle(g_pong);
    });
    Measure("532-byte message write+read", 200000, [](unsigned n) {
        MSGQUEUEOPTIONS options = {sizeof(MSGQUEUEOPTIONS), MSGQUEUE_NOPRECOMMIT, 0, 532, TRUE};
        HANDLE reader = CreateMsgQueue(nullptr, &options);
        options.bReadAccess = FALSE;
        HANDLE writer = OpenMsgQueue(GetCurrentProcess(), reader, &options);
        BYTE message[532] = {};
        DWORD count = 0, flags = 0;
        for (unsigned i = 0; i < n; ++i) {
            WriteMsgQueue(writer, message, sizeof message, 0, 0);
            ReadMsgQueue(reader, message, sizeof message, &count, 0, &flags);
        }
        CloseMsgQueue(writer);
        CloseMsgQueue(reader);
    });
    Measure("CreateThread to its end", 2000, [](unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    });
    return 0;
}
