// The rfkill event stream and switch control (/dev/rfkill), read the way the kernel's
// header asks: one record per read, at least the 8 bytes of the first version, any
// longer record accepted with the fields we know taken from its start.
#pragma once

#include "base/Fd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ce::linuxdev {

struct RfkillEvent {
    uint32_t index = 0;
    uint8_t type = 0;  // RFKILL_TYPE_*
    uint8_t op = 0;    // RFKILL_OP_ADD, _DEL, _CHANGE, _CHANGE_ALL
    bool soft = false;
    bool hard = false;
};

// One record as read; false when it is shorter than the first version's 8 bytes.
bool DecodeRfkillEvent(const void* data, size_t size, RfkillEvent* event);

class RfkillChannel {
public:
    // Neither readable nor writable: a kernel without /dev/rfkill.
    RfkillChannel() = default;
    // The fd must be non-blocking and deliver one record per read (the device, or a
    // SOCK_SEQPACKET socket in tests).
    RfkillChannel(Fd fd, bool writable) : m_fd(std::move(fd)), m_writable(writable) {}

    // Opens the path read-write, else (no permission) read-only; not at all when it
    // cannot be read. *error: the errno that kept it from read-write, 0 when it is.
    static RfkillChannel Open(const std::string& path, int* error);

    bool Present() const { return static_cast<bool>(m_fd); }
    bool Writable() const { return m_writable; }
    int Get() const { return m_fd.Get(); }

    // Appends every record waiting, reading until EAGAIN. False when the stream has
    // ended (end of file or a read error): the caller stops watching it.
    bool ReadAvailable(std::vector<RfkillEvent>* events);
    // RFKILL_OP_CHANGE of one switch's soft block. 0 or the errno of the write.
    int Change(uint32_t index, bool softBlock);

private:
    Fd m_fd;
    bool m_writable = false;
};

}  // namespace ce::linuxdev
