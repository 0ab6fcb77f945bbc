// NDISUIO's DeviceIoControl: any control code with buffers of any size, shared
// (in = out) or null, on one or two open handles, with power changes between
// the calls. Nothing is written past a buffer (guard bytes follow each one), the
// size reported fits the output buffer, and once the handles and queues are
// closed the handle count is back where it started.
#include "testing/SimControl.h"
#include "testing/CeTest.h"

#include <msgqueue.h>
#include <nuiouser.h>
#include <pm.h>
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "FuzzInput.h"

namespace {

const size_t kGuard = 16;
const uint8_t kGuardByte = 0xA5;

// size bytes of the caller's, then guard bytes.
class Buffer {
public:
    explicit Buffer(size_t size) : m_size(size), m_bytes(new uint8_t[size + kGuard]) {
        std::memset(m_bytes.get() + size, kGuardByte, kGuard);
    }
    uint8_t* Data() { return m_bytes.get(); }
    bool GuardIntact() const {
        for (size_t i = 0; i < kGuard; ++i)
            if (m_bytes[m_size + i] != kGuardByte) return false;
        return true;
    }

private:
    size_t m_size;
    std::unique_ptr<uint8_t[]> m_bytes;
};

const DWORD kCodes[] = {IOCTL_NDISUIO_QUERY_OID_VALUE, IOCTL_NDISUIO_REQUEST_NOTIFICATION,
                        IOCTL_NDISUIO_CANCEL_NOTIFICATION};
const char16_t* const kNames[] = {u"AR6K_SD1", u"ar6k_sd1", u"DM9CE1", u"", u"NOPE"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const size_t handles = ce::test::LiveHandleCount();
    HANDLE devices[2] = {};
    const int deviceCount = 1 + (in.Byte() & 1);
    for (int i = 0; i < deviceCount; ++i) {
        devices[i] =
            CreateFileW(NDISUIO_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        FUZZ_CHECK(devices[i] != INVALID_HANDLE_VALUE, "UIO1: does not open");
    }
    MSGQUEUEOPTIONS options{sizeof options, 0, in.Number(3), in.Number(600) + 1, TRUE};
    HANDLE queue = CreateMsgQueue(nullptr, &options);

    for (int op = 0; op < 12 && in.Left() > 0; ++op) {
        const uint8_t how = in.Byte();
        if ((how & 0x0F) == 0x0F) {  // someone else switches the radio
            ce::sim::SetPower("AR6K_SD1", in.Byte() & 1 ? D4 : D0);
            continue;
        }
        DWORD code = kCodes[how % 3];
        if ((how & 0x0C) == 0x0C) code = in.Number(0xFFFFFFFFu);
        const DWORD inSize = in.Number(700), outSize = in.Number(700);
        const int layout = (how >> 4) & 3;  // 0 apart, 1 shared, 2 null input, 3 null output
        Buffer input(std::max(inSize, outSize)), output(outSize);
        std::vector<uint8_t> fill = in.Bytes(inSize);
        if (!fill.empty()) std::memcpy(input.Data(), fill.data(), fill.size());
        // The name pointer of an OID query is the caller's to get right (CE would
        // fault on a wild one too): a real string, or null. A queue handle may be
        // anything, and is the real one now and then.
        Buffer name(2 * 16);
        if (code == IOCTL_NDISUIO_QUERY_OID_VALUE && inSize >= offsetof(NDISUIO_QUERY_OID, Data)) {
            const char16_t* chosen = kNames[in.Byte() % 5];
            std::memcpy(name.Data(), chosen, 2 * (std::char_traits<char16_t>::length(chosen) + 1));
            auto* query = reinterpret_cast<NDISUIO_QUERY_OID*>(input.Data());
            query->ptcDeviceName = how & 0x40 ? reinterpret_cast<PTCHAR>(name.Data()) : nullptr;
        }
        if ((how & 0x80) && inSize >= sizeof(NDISUIO_REQUEST_NOTIFICATION)) {
            auto* request = reinterpret_cast<NDISUIO_REQUEST_NOTIFICATION*>(input.Data());
            request->hMsgQueue = queue;
        }
        void* inPointer = layout == 2 ? nullptr : input.Data();
        void* outPointer = layout == 3 ? nullptr : layout == 1 ? input.Data() : output.Data();
        DWORD returned = 0xFFFFFFFF;
        const bool wantReturned = how & 0x20;
        BOOL ok = DeviceIoControl(devices[op % deviceCount], code, inPointer, inSize, outPointer,
                                  layout == 1 ? std::min(inSize, outSize) : outSize,
                                  wantReturned ? &returned : nullptr, nullptr);
        FUZZ_CHECK(input.GuardIntact(), "written past the input buffer");
        FUZZ_CHECK(output.GuardIntact(), "written past the output buffer");
        FUZZ_CHECK(name.GuardIntact(), "written past the name");
        if (ok && wantReturned) FUZZ_CHECK(returned <= outSize, "more bytes reported than room");
        if (!ok) FUZZ_CHECK(GetLastError() != ERROR_SUCCESS, "failed without an error");
    }
    // Read what the notifications left, then close everything.
    if (queue != nullptr) {
        uint8_t message[700];
        DWORD read = 0, flags = 0;
        while (ReadMsgQueue(queue, message, sizeof message, &read, 0, &flags)) {
            FUZZ_CHECK(read <= options.cbMaxMessage, "a message longer than the queue allows");
        }
        CloseMsgQueue(queue);
    }
    for (int i = 0; i < deviceCount; ++i) CloseHandle(devices[i]);
    FUZZ_CHECK(ce::test::LiveHandleCount() == handles, "a handle is left");
    ce::sim::Reset();
    return 0;
}
