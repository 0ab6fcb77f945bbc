// CE_CONTROL: the automation socket. A Unix stream socket at a path, mode 0600,
// served by its own thread; peers of another user are refused (SO_PEERCRED).
// Requests and replies are lines (control/ControlProtocol.h). The server never
// blocks on a peer: sockets are non-blocking, a request line longer than
// kMaxLine bytes gets an error and is skipped, and a peer that does not read its
// replies stops being read once kMaxPendingOutput bytes wait for it. No peer can
// hold one of the kMaxClients places for long without using it: a connection that
// for kStallTimeout neither completes a request line nor takes any of its replies
// is closed (an idle one too). Internal to the CE layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace ce::control {

class ControlServer {
public:
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::size_t kMaxPendingOutput = 64 * 1024;
    static constexpr std::size_t kMaxClients = 32;
    static constexpr std::chrono::milliseconds kStallTimeout{10000};

    ControlServer();
    ~ControlServer();  // Stop()
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens at `path`. A socket file of this user that refuses connections is
    // taken as left by a dead process and replaced; any other file (one a process
    // answers on or whose listener is busy, one of another user, one that cannot
    // be probed, or not a socket) is left alone and Start fails. The check,
    // replacement, bind and listen run under an flock of `path` + ".lock" (a 0600
    // file of this user, made for that time and removed after; a regular file of
    // this user already there is locked as it is and never removed, unless it holds
    // the marker every lock file made here holds and nobody held it: one left by a
    // killed process), so two servers starting at once never take each other's
    // socket for a dead one. False and a one-line reason on failure.
    bool Start(const std::string& path, std::string* error);
    // Ends the thread, closes every connection and, under the same lock, removes
    // the socket file if it is still the one Start made (and the lock file, if the
    // lock made it). Idempotent.
    void Stop();

    // Tests only, before Start: a shorter kStallTimeout.
    void SetStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::chrono::milliseconds m_stallTimeout = kStallTimeout;
};

// For the layer's tests: lock files are made under a temporary name and linked
// to their path, as in a folder whose file system has no unnamed files (O_TMPFILE).
void MakeLocksUnderTemporaryNames(bool on);

// The process's server: started by the C run-time start-up when CE_CONTROL is
// set, stopped after WinMain returns and at exit; a signal that ends the process
// at once removes its socket file too (base/SignalExit.h).
bool StartProcessControl(const std::string& path, std::string* error);
void StopProcessControl();

}  // namespace ce::control
