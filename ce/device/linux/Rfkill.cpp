/*
 * Turns the records of the rfkill device into RfkillEvent values and writes soft-block changes
 * back. A channel from Open holds a non-blocking fd; ReadAvailable drains it and decodes record by
 * record, and Change writes one record through the same fd.
 */
#include "device/linux/Rfkill.h"

#include "base/Sys.h"
#include <linux/rfkill.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ce::linuxdev {

bool DecodeRfkillEvent(const void* data, size_t size, RfkillEvent* event) {
    if (size < RFKILL_EVENT_SIZE_V1) return false;
    struct rfkill_event raw;
    // Copies just the first version's bytes, so a longer record cannot overrun raw, and data needs
    // no alignment.
    std::memcpy(&raw, data, RFKILL_EVENT_SIZE_V1);
    event->index = raw.idx;
    event->type = raw.type;
    event->op = raw.op;
    event->soft = raw.soft != 0;
    event->hard = raw.hard != 0;
    return true;
}

RfkillChannel RfkillChannel::Open(const std::string& path, int* error) {
    *error = 0;
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return RfkillChannel(Fd(fd), true);
    *error = errno;
    // Only a refusal of write access is worth a second try; ENOENT, for example, would fail
    // read-only as well.
    if (*error != EACCES && *error != EPERM && *error != EROFS) return RfkillChannel();
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return RfkillChannel();
    return RfkillChannel(Fd(fd), false);
}

bool RfkillChannel::ReadAvailable(std::vector<RfkillEvent>* events) {
    if (!m_fd) return false;
    // Room for a record longer than any the kernel sends today.
    unsigned char record[64];
    for (;;) {
        const ssize_t n = sys::RetryOnEintr([&] { return ::read(m_fd.Get(), record, sizeof record); });
        if (n > 0) {
            RfkillEvent event;
            // A record too short to decode is dropped and the reading goes on.
            if (DecodeRfkillEvent(record, static_cast<size_t>(n), &event)) events->push_back(event);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

int RfkillChannel::Change(uint32_t index, bool softBlock) {
    if (!m_fd) return ENODEV;
    struct rfkill_event raw;
    std::memset(&raw, 0, sizeof raw);
    raw.idx = index;
    raw.type = RFKILL_TYPE_ALL;  // matches the switch whatever its type
    raw.op = RFKILL_OP_CHANGE;
    raw.soft = softBlock ? 1 : 0;
    const ssize_t n = sys::RetryOnEintr([&] { return ::write(m_fd.Get(), &raw, RFKILL_EVENT_SIZE_V1); });
    if (n == static_cast<ssize_t>(RFKILL_EVENT_SIZE_V1)) return 0;
    // A short write sets no errno, so it is reported as EIO.
    return n < 0 ? errno : EIO;
}

}  // namespace ce::linuxdev
