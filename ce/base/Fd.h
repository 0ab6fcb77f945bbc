// A move-only owner of one file descriptor: closed when the owner goes or is given
// another. Internal.
#pragma once

#include <unistd.h>

#include <utility>

namespace ce {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    void Reset(int fd = -1) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }
    // Forgets the number without closing it: for one closed elsewhere already,
    // which may name another's descriptor by now. Returns it.
    int Release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
};

}  // namespace ce
