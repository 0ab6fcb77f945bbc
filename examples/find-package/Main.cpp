// A worker thread writes one message to a point-to-point queue and then sets an event;
// the program waits on the event, the queue and the thread, and exits 0 when all arrived.
#include <windows.h>
#include <msgqueue.h>

namespace {

const DWORD kMessage = 0x2a;
const DWORD kTimeout = 10000;

struct Shared {
    HANDLE writer;
    HANDLE done;
};

DWORD WINAPI Worker(LPVOID parameter) {
    Shared* shared = static_cast<Shared*>(parameter);
    DWORD message = kMessage;
    if (!WriteMsgQueue(shared->writer, &message, sizeof message, INFINITE, 0)) return 1;
    return SetEvent(shared->done) ? 0 : 2;
}

int Run(HANDLE reader, HANDLE writer, HANDLE done) {
    Shared shared = {writer, done};
    DWORD threadId = 0;
    HANDLE thread = CreateThread(NULL, 0, Worker, &shared, 0, &threadId);
    if (!thread) return 10;

    int result = 0;
    // The event is auto-reset: this wait consumes it, so the next one is woken by the
    // queue's read end alone, which stays signalled while the message waits.
    HANDLE handles[2] = {done, reader};
    DWORD exitCode = STILL_ACTIVE;
    DWORD message = 0;
    DWORD read = 0;
    DWORD flags = 0;
    if (WaitForSingleObject(done, kTimeout) != WAIT_OBJECT_0) {
        result = 11;
    } else if (WaitForMultipleObjects(2, handles, FALSE, 0) != WAIT_OBJECT_0 + 1) {
        result = 12;
    } else if (!ReadMsgQueue(reader, &message, sizeof message, &read, 0, &flags) || read != sizeof message ||
               message != kMessage) {
        result = 13;
    } else if (WaitForSingleObject(thread, kTimeout) != WAIT_OBJECT_0) {
        result = 14;
    } else if (!GetExitCodeThread(thread, &exitCode) || exitCode != 0) {
        result = 15;
    }
    CloseHandle(thread);
    return result;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    MSGQUEUEOPTIONS options = {sizeof options, 0, 4, sizeof(DWORD), TRUE};
    HANDLE reader = CreateMsgQueue(NULL, &options);
    if (!reader) return 3;
    options.bReadAccess = FALSE;
    HANDLE writer = OpenMsgQueue(GetCurrentProcess(), reader, &options);
    HANDLE done = CreateEventW(NULL, FALSE, FALSE, NULL);
    int result = !writer ? 4 : !done ? 5 : Run(reader, writer, done);
    if (done) CloseHandle(done);
    if (writer) CloseMsgQueue(writer);
    CloseMsgQueue(reader);
    return result;
}
